// The rack view's drawing on the render workers: blank plates and cheeks at
// a first paint, tiles rendered ahead and aside (and the caches they read
// filled meanwhile), the moving cables' bands during a module drag. Run
// under ThreadSanitizer (scripts/tsan.sh), where every job runs on a worker
// of three, they show the hand-overs between the message thread and the
// workers free of data races. Small racks keep the sanitised run short
// where the case's size does not matter.

#include "support/Offscreen.h"
#include "support/RackFixture.h"

#include "ui/rack/CableLayer.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/DrawingResources.h"
#include "ui/rack/RackGeometry.h"
#include "ui/rack/RenderWorkers.h"
#include "ui/rack/TiledImageCache.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace ovn;
using namespace ovn::test;

namespace
{
    // VCO, VCF and VCA in the first of two rows of 28 HP, the VCF patched
    // from the VCO twice and into the VCA.
    struct SmallRack
    {
        SmallRack()
        {
            EXPECT_TRUE (f.resize (2, 28));
            const int vco = f.idOf ("vco"), vcf = f.idOf ("vcf"), vca = f.idOf ("vca");
            f.rack.connect (vco, 2, vcf, 0, 0);   // saw into the filter
            f.rack.connect (vco, 3, vcf, 1, 1);   // square into its cutoff
            f.rack.connect (vcf, 0, vca, 1, 2);
            f.tick();
        }

        RackFixture f { "vco", "vcf", "vca" };
    };

    bool twoCables (juce::Graphics& t)
    {
        drawCable (t, { 20.0f, 30.0f }, { 220.0f, 120.0f }, cableColour (2), CableLayer::monoThickness, 1.0f, 1.0f);
        drawCable (t, { 200.0f, 20.0f }, { 40.0f, 140.0f }, cableColour (6), CableLayer::polyThickness, 1.0f, 0.6f);
        return true;
    }
}

TEST (RenderWorkerThreads, EveryJobRunsOnceAsARenderJobAndSoDoItsOwnJobs)
{
    // As the moving cables' bands are drawn inside their job aside: a job's
    // own jobs are shared with the worker that waits for them.
    constexpr int outer = 6, inner = 5;
    std::array<std::atomic<int>, outer * inner> runs {};
    std::atomic<int> outsideAJob { 0 }, mayFill { 0 };
    {
        AsideWork aside ([&]
        {
            runInParallel (outer, [&] (int i)
            {
                runInParallel (inner, [&] (int j)
                {
                    ++runs[(size_t) (i * inner + j)];
                    outsideAJob += inRenderJob() ? 0 : 1;
                    mayFill += mayFillRenderCaches() ? 1 : 0;
                });
            });
        });
        aside.wait();
    }
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ (runs[i].load(), 1) << i;
    EXPECT_EQ (outsideAJob.load(), 0);
    EXPECT_EQ (mayFill.load(), 0);
    EXPECT_FALSE (inRenderJob());
    EXPECT_TRUE (mayFillRenderCaches());
}

TEST (RenderWorkerThreads, ACacheARenderJobFindsEmptyIsDrawnThereAndNotFilled)
{
    // A paint whose order fails to fill a cheek or a resampled texture
    // before its jobs read them: each job draws what it misses for itself,
    // the maps stay as they were, and the fault is reported.
    clearScaledCaches();
    const juce::Rectangle<float> cheek { 0.0f, 0.0f, cheekWidth, 120.0f }, rail { 0.0f, 0.0f, 120.0f, 19.2f };
    const auto drawCheek = [&cheek] (juce::Graphics& g) { drawRackFrame (g, cheek, true); };
    const auto drawRail = [&rail] (juce::Graphics& g) { drawRackRails (g, rail, hpPixels); };

    std::atomic<int> reported { 0 };
    const auto failing = setMisplacedCacheFillHandler ([&reported] { ++reported; });
    std::array<juce::Image, 2> inJobs;
    runInParallel (2, [&] (int i)
    {
        inJobs[(size_t) i] = i == 0 ? renderOffscreen (33, 120, 1.0f, drawCheek) : renderOffscreen (120, 20, 2.0f, drawRail);
    });
    setMisplacedCacheFillHandler (failing);

    EXPECT_EQ (reported.load(), 2);
    EXPECT_FALSE (hasRackFrame (cheek, true));
    EXPECT_TRUE (DrawingResources::getInstance()->scaledTextures.empty());

    // What they drew is what the message thread draws, filling the caches.
    prepareTextures (2.0f);
    EXPECT_EQ (differingPixels (inJobs[0], renderOffscreen (33, 120, 1.0f, drawCheek)), 0);
    EXPECT_EQ (differingPixels (inJobs[1], renderOffscreen (120, 20, 2.0f, drawRail)), 0);
    EXPECT_TRUE (hasRackFrame (cheek, true));
}

// One session, since the first rack of a process costs most of a sanitised
// run: an editor opened at a new display scale, then a module dragged while
// the window moves to another display and the cables' opacity changes.
TEST (RenderWorkerThreads, AFirstPaintAndAModuleDragDrawBesideTheMessageThread)
{
    clearScaledCaches();   // as in a fresh process: no cheek and no texture at any scale
    SmallRack small;       // laid out at a new height: its cheeks start on the workers at once
    auto& f = small.f;
    const juce::Rectangle<float> cheek { 0.0f, 0.0f, cheekWidth, (float) f.view->rackPixelSize().getHeight() };
    const auto& caseTiles = f.view->getBackgroundCache();
    const auto& cableTiles = f.view->getCableLayer().getCache();

    // The first paint draws the plates on the workers and renders the case's
    // and the cables' tiles ahead while the panels are printed.
    f.render (2.0f);
    EXPECT_TRUE (hasRackFrame (cheek, true));
    EXPECT_TRUE (hasRackFrame (cheek, false));
    EXPECT_GT (caseTiles.tilesRendered(), 1);
    EXPECT_GT (cableTiles.tilesRendered(), 1);

    // Down to the second row in steps: each moves the cables, drawn in bands
    // (after the first step aside, while the next paint lays the case and
    // the panels down).
    const int vcf = f.idOf ("vcf"), steps = f.undoSteps();
    f.press (f.panel (vcf), { 20.0f, 200.0f });
    for (float dy : { 130.0f, 260.0f })
    {
        f.dragBy ({ 0.0f, dy }, RackFixture::left, 1);
        f.render (1.0f);
    }

    // Another display and another opacity mid-drag: plates, case and cable
    // tiles at the new scale beside the moving cables.
    const int casesBefore = caseTiles.tilesRendered();
    f.view->cableOpacity = 0.5f;
    f.render (1.25f);
    EXPECT_GT (caseTiles.tilesRendered(), casesBefore);
    f.dragBy ({ 0.0f, rowPitch }, RackFixture::left, 1);
    f.render (1.25f);
    f.release();
    f.render (1.25f);

    EXPECT_EQ (f.cellOf (vcf).row, 1);
    EXPECT_EQ (f.undoSteps(), steps + 1);
}

TEST (RenderWorkerThreads, CachesFilledWhileTilesAreRenderedAheadWaitForTheTiles)
{
    // Tiles rendered ahead read the kept cheeks and the textures resampled
    // to their scale. A cheek kept and a texture resampled on the message
    // thread once the tiles are under way (another view's first paint)
    // wait for them: the maps never change under a job that reads them.
    clearScaledCaches();
    const juce::Rectangle<float> cheek { 0.0f, 0.0f, cheekWidth, 200.0f }, other { 0.0f, 0.0f, cheekWidth, 90.0f };
    keepRackFrame (cheek, true, renderRackFrame (cheek, true));
    prepareTextures (1.0f);
    prepareTextures (2.0f);
    const auto otherImage = renderRackFrame (other, false);
    std::atomic<bool> underWay { false };
    const auto strip = [cheek, &underWay] (juce::Graphics& t)
    {
        drawRackFrame (t, cheek, true);
        drawRackRails (t, { cheekWidth, 0.0f, 200.0f, 19.2f }, hpPixels);
        underWay = true;
        return true;
    };

    TiledImageCache ahead (64u << 20, TiledImageCache::Pixels::opaque, 64);
    ahead.renderAhead ({ 240, 200 }, 2.0f, { 0, 0, 240, 200 }, strip);
    while (! underWay)
        std::this_thread::yield();
    keepRackFrame (other, false, otherImage);
    prepareTextures (4.0f);
    const auto drawnAhead = renderOffscreen (240, 200, 2.0f, [&] (juce::Graphics& g) { ahead.drawAside (g, { 240, 200 }, strip); });

    TiledImageCache here (64u << 20, TiledImageCache::Pixels::opaque, 64);
    const auto drawnHere = renderOffscreen (240, 200, 2.0f, [&] (juce::Graphics& g) { here.draw (g, { 240, 200 }, strip); });
    EXPECT_EQ (differingPixels (drawnAhead, drawnHere), 0);
    EXPECT_EQ (ahead.tilesRendered(), here.tilesRendered());
    EXPECT_TRUE (hasRackFrame (other, false));
}

TEST (RenderWorkerThreads, ACacheFilledAfterAPaintWhoseClipMissesTheCaseMeetsNoTileOfIt)
{
    // Two LFO lamps at opposite corners of the rack light at a new display
    // scale: the two panels start from plates and the case's tiles are
    // rendered ahead for the clip's bounds (most of the rack), which the
    // clip itself, inside the panels, does not reach. A child painted just
    // after the view itself keeps a cheek and resamples a texture, as
    // anything on the message thread may next: it must meet none of the
    // jobs that the view's paint started. (A rack of the usual size, so
    // that those jobs are many and still under way then.)
    struct Probe final : public juce::Component
    {
        void paint (juce::Graphics&) override
        {
            const juce::Rectangle<float> other { 0.0f, 0.0f, cheekWidth, 90.0f };
            keepRackFrame (other, true, renderRackFrame (other, true));
            prepareTextures (4.0f);
            filled = hasRackFrame (other, true);
        }
        bool filled = false;
    };

    RackFixture f { "lfo" };
    f.add ("lfo", 3, 76);
    f.render (1.0f, { 0, 0, 40, 40 });   // the cheeks of this rack are kept
    juce::RectangleList<int> lamps;
    for (const auto& panel : f.view->getPanels())
    {
        const auto& lamp = *panel->getDisplays().front();
        lamps.add (f.view->getLocalArea (&lamp, lamp.getLocalBounds().withSizeKeepingCentre (6, 6)));
    }
    Probe probe;
    probe.setInterceptsMouseClicks (false, false);
    probe.setBounds (lamps.getRectangle (0));
    f.view->addAndMakeVisible (probe, 0);
    renderOffscreen (f.view->getWidth(), f.view->getHeight(), 2.0f, [&] (juce::Graphics& g)
    {
        if (g.reduceClipRegion (lamps))
            f.view->paintEntireComponent (g, true);
    });
    f.view->removeChildComponent (&probe);
    EXPECT_TRUE (probe.filled);
}

TEST (RenderWorkerThreads, AnOpacityChangedWhileTilesAreRenderedAheadFadesTheTilesDrawn)
{
    // The tiles rendered ahead fade with the opacity they were started at;
    // a new one forgets them, once they are done, and the draw shows the
    // tiles at the new opacity.
    TiledImageCache ahead (64u << 20, TiledImageCache::Pixels::transparent, 64);
    TiledImageCache here (64u << 20, TiledImageCache::Pixels::transparent, 64);
    ahead.renderAhead ({ 240, 160 }, 2.0f, { 0, 0, 240, 160 }, twoCables);
    ahead.setOpacity (0.5f);
    here.setOpacity (0.5f);
    const auto drawnAhead = renderOffscreen (240, 160, 2.0f, [&] (juce::Graphics& g) { ahead.drawAside (g, { 240, 160 }, twoCables); });
    const auto drawnHere = renderOffscreen (240, 160, 2.0f, [&] (juce::Graphics& g) { here.draw (g, { 240, 160 }, twoCables); });
    EXPECT_EQ (differingPixels (drawnAhead, drawnHere), 0);
    EXPECT_EQ (ahead.tilesRendered(), here.tilesRendered());
}
