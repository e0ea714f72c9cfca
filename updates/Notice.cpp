/*
 * Opens links in the browser and draws the update band. The constructor installs default handlers:
 * a skip is stored in the settings, and a link goes to openLinkInBrowser. setRelease keeps only a
 * cleaned copy of the release, and the buttons, title and skip all read that copy. Every link
 * passes through open, which ignores empty text. Layout runs right to left, and paint fits the
 * text into whatever room is left of WHAT'S NEW.
 */
#include "Notice.h"

#include "MakerSite.h"
#include "Schedule.h"
#include "ui/editor/LookAndFeel.h"
#include "ui/rack/Drawing.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
    const juce::Colour noticeBackground { 0xFF12201A };
    const juce::Colour noticeGreen { 0xFF4FD17C };

    // Pixel sizes: the insets around the button row, the fixed button widths, and where the
    // painted text starts and the gaps that keep it off the buttons and apart.
    constexpr int sideInset = 14;
    constexpr int verticalInset = 5;
    constexpr int buttonGap = 8;
    constexpr int downloadWidth = 120;
    constexpr int whatsNewWidth = 124;
    constexpr float textLeft = 18.0f;
    constexpr float textGap = 12.0f;
    constexpr float titleGap = 14.0f;

    juce::Font titleFont()   { return ovn::uiFont (13.0f).withExtraKerningFactor (0.08f); }
    juce::Font detailFont()  { return ovn::uiFont (13.0f); }

    // Neither a click nor a tab can give these buttons keyboard focus, so pressing one leaves the
    // focus where it was.
    void prepareButton (juce::Component& owner, juce::TextButton& button, const juce::String& tooltip)
    {
        button.setTooltip (tooltip);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
        owner.addAndMakeVisible (button);
    }
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // xdg-open hands the link to the browser and ends, but its entry stays in
    // the process table until it is waited for. Asking a launcher whether it
    // still runs waits for it without blocking, so the finished ones go each
    // time another link opens. Message thread only.
    std::vector<std::unique_ptr<juce::ChildProcess>>& launchedBrowsers()
    {
        static std::vector<std::unique_ptr<juce::ChildProcess>> launched;
        return launched;
    }
}
#endif

bool ovn::updates::openLinkInBrowser (const juce::String& link)
{
   #if JUCE_LINUX || JUCE_BSD
    auto& launched = launchedBrowsers();
    // Drops the launchers that have finished before starting another; those still running stay in
    // the list for a later call.
    launched.erase (std::remove_if (launched.begin(), launched.end(),
                                    [] (const auto& process) { return ! process->isRunning(); }),
                    launched.end());

    auto browser = std::make_unique<juce::ChildProcess>();
    // The link travels as its own argument, not through a shell; a 0 asks for none of the child's
    // output streams. When the start fails, nothing is kept and the caller gets false.
    if (! browser->start (juce::StringArray ("xdg-open", link), 0))
        return false;
    launched.push_back (std::move (browser));
    return true;
   #else
    return juce::URL (link).launchInDefaultBrowser();
   #endif
}

//==============================================================================
UpdateNotice::UpdateNotice()
{
    // These are the defaults; an owner or a test may replace either one after construction.
    onSkip = [] (const juce::String& version) { ovn::updates::skipVersion (version); };
    openLink = [] (const juce::String& link) { ovn::updates::openLinkInBrowser (link); };

    skipButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00D7));
    downloadButton.getProperties().set (OvnLookAndFeel::primaryProperty, true);

    prepareButton (*this, whatsNewButton, "What's new, on " + ovn::updates::makerDomain());
    prepareButton (*this, downloadButton, "Download the installer for this computer. Free update: install it over this version");
    prepareButton (*this, skipButton, "Skip this version");

    downloadButton.onClick = [this] { openDownload(); };
    whatsNewButton.onClick = [this] { openWhatsNew(); };
    skipButton.onClick = [this] { skipRelease(); };

    // Stays hidden until setRelease, so the band takes no room for a plain check.
    setVisible (false);
}

UpdateNotice::~UpdateNotice() = default;

//==============================================================================
void UpdateNotice::setRelease (const ovn::updates::Release& r)
{
    // Only the cleaned copy is kept: a version that is not digits and dots, or a link that is not
    // plain https, becomes empty text.
    release = ovn::updates::isSafeRelease (r);
    // Read before showing, so onClosed fires only when a hidden notice appears; giving a visible
    // notice a new release only lays it out and repaints.
    const bool wasVisible = isVisible();
    setVisible (true);
    resized();
    repaint();

    if (! wasVisible && onClosed)
        onClosed();
}

void UpdateNotice::openDownload()
{
    // downloadLink falls back to the home page, so this link is never empty.
    open (release.downloadLink());
}

void UpdateNotice::openWhatsNew()
{
    open (release.page.isNotEmpty() ? release.page : ovn::updates::makerHomePage());
}

void UpdateNotice::open (const juce::String& link)
{
    if (link.isNotEmpty() && openLink)
        openLink (link);
}

void UpdateNotice::skipRelease()
{
    // Hides first, then records the version, which may be empty if cleaning removed it, then lets
    // the owner lay out again.
    setVisible (false);
    if (onSkip)
        onSkip (release.version);
    if (onClosed)
        onClosed();
}

//==============================================================================
juce::String UpdateNotice::titleText() const
{
    return "ORVANE " + release.version + " IS AVAILABLE";
}

juce::String UpdateNotice::detailText()
{
    return "Free update: install it over this version.";
}

void UpdateNotice::resized()
{
    // std::max keeps the inner box from having a negative size; a band 20 pixels wide gives an
    // inner width of 0.
    auto inner = juce::Rectangle<int> (sideInset, verticalInset,
                                       std::max (getWidth() - 2 * sideInset, 0),
                                       std::max (getHeight() - 2 * verticalInset, 0));

    // From the right: close, gap, DOWNLOAD, gap, WHAT'S NEW; each takes what
    // is left when the band is too narrow.
    skipButton.setBounds (inner.removeFromRight (std::min (inner.getWidth(), inner.getHeight() + 4)));
    // Each std::min takes no more than what is left, so on a narrow band later buttons end up zero
    // wide instead of overlapping.
    inner.removeFromRight (std::min (inner.getWidth(), buttonGap));
    downloadButton.setBounds (inner.removeFromRight (std::min (inner.getWidth(), downloadWidth)));
    inner.removeFromRight (std::min (inner.getWidth(), buttonGap));
    whatsNewButton.setBounds (inner.removeFromRight (std::min (inner.getWidth(), whatsNewWidth)));
}

void UpdateNotice::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (noticeBackground);
    g.setColour (noticeGreen);
    // A 4-pixel green stripe runs down the left edge, with a 1-pixel black line along the bottom.
    g.fillRect (0, 0, 4, h);
    if (w > 0)
    {
        g.setColour (juce::Colours::black);
        g.fillRect (0, h - 1, w, 1);
    }

    // The text ends textGap before WHAT'S NEW. If the button sits at x 10, right is -2, so x
    // starts at -2 and width is 0.
    const float right = (float) whatsNewButton.getX() - textGap;
    float x = std::min (right, textLeft);
    float width = std::max (right - textLeft, 0.0f);

    // The title is never shortened; the sentence after it gives way instead.
    const auto title = titleText();
    const auto tFont = titleFont();
    g.setColour (noticeGreen);
    g.setFont (tFont);
    g.drawText (title, juce::Rectangle<float> (x, 0.0f, width, (float) h), juce::Justification::centredLeft, false);

    // The title takes its own width plus titleGap, capped at the room there is, and the sentence
    // gets the rest, possibly none, ending in an ellipsis when cut.
    const float used = std::min (width, tFont.getStringWidthFloat (title) + titleGap);
    x += used;
    width -= used;

    g.setColour (ovn::palette::ink);
    g.setFont (detailFont());
    g.drawText (detailText(), juce::Rectangle<float> (x, 0.0f, width, (float) h), juce::Justification::centredLeft, true);
}
