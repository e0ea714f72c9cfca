/*
 * Repaints other top-level windows wherever a watched window stops covering the screen.
 * repaintWhatItUncovers creates a watcher that listens to the window. On each move, resize or
 * visibility change, the watcher subtracts the window's new screen bounds from the ones it covered
 * before and asks every other peer's component to repaint the pieces that are left. When the
 * window is deleted, its whole last area counts as uncovered; the watcher then unregisters and
 * deletes itself.
 */
#include "UncoveredAreas.h"

namespace ovn
{
namespace
{
    // Lives as long as the window it watches and deletes itself with it.
    class UncoverWatcher final : private juce::ComponentListener
    {
    public:
        explicit UncoverWatcher (juce::Component& w) : window (w)
        {
            covered = coveredNow();
            window.addComponentListener (this);
        }

    private:
        juce::Rectangle<int> coveredNow() const
        {
            return window.isVisible() ? window.getScreenBounds() : juce::Rectangle<int>();
        }

        // For example, covered (0, 0, 100, 100) and now (50, 0, 100, 100) leave (0, 0, 50, 100) to
        // repaint.
        void update (juce::Rectangle<int> now)
        {
            juce::RectangleList<int> uncovered (covered);
            uncovered.subtract (now);
            covered = now;
            if (uncovered.isEmpty())
                return;

            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            {
                auto* peer = juce::ComponentPeer::getPeer (i);
                if (peer == nullptr || &peer->getComponent() == &window)
                    continue;
                auto& below = peer->getComponent();
                for (const auto& area : uncovered)
                    below.repaint (below.getLocalArea (nullptr, area));
            }
        }

        void componentMovedOrResized (juce::Component&, bool, bool) override  { update (coveredNow()); }
        void componentVisibilityChanged (juce::Component&) override           { update (coveredNow()); }

        void componentBeingDeleted (juce::Component&) override
        {
            update ({});
            window.removeComponentListener (this);
            // Nothing of the watcher may be touched after this line.
            delete this;
        }

        juce::Component& window;
        juce::Rectangle<int> covered;   // screen area, empty while hidden
    };
}

void repaintWhatItUncovers (juce::Component& window)
{
    // The watcher owns itself and is freed in componentBeingDeleted, so the pointer is not kept.
    new UncoverWatcher (window);
}

} // namespace ovn
