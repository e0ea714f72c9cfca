// The rack view: grid geometry, keeping panels in step with the rack, module
// drags with their preview and highlight, the background cache and the timer.

#include "support/Offscreen.h"
#include "support/RackFixture.h"
#include "support/RepaintCounter.h"

#include "ui/rack/BandedLayer.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/DrawingResources.h"
#include "ui/rack/PanelArt.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using namespace ovn;
using namespace ovn::test;

namespace
{
    const juce::Colour green { 0xFF53E07A };
    const juce::Colour red { 0xFFFF4A3D };

    juce::Point<int> cellPixel (Cell cell)
    {
        return cellOrigin (cell).roundToInt();
    }
}

//==============================================================================
TEST (RackGeometry, ViewSizeFollowsRowsAndWidthWithHalvesToEven)
{
    struct Case { int rows, width, w, h; };
    const Case cases[] { { 1, 20, 371, 416 }, { 3, 84, 1346, 1204 }, { 4, 84, 1346, 1599 }, { 8, 200, 3114, 3177 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.rows) + " x " + juce::String (c.width));
        EXPECT_EQ (rackPixelSize (c.rows, c.width), juce::Rectangle<int> (0, 0, c.w, c.h));

        RackFixture fixture;
        ASSERT_TRUE (fixture.resize (c.rows, c.width));
        EXPECT_EQ (fixture.view->getLocalBounds(), juce::Rectangle<int> (0, 0, c.w, c.h));
        EXPECT_EQ (fixture.view->rackPixelSize(), fixture.view->getLocalBounds());
    }
}

TEST (RackGeometry, CellAtClampsMarginsAndGivesTheGapToTheRowAbove)
{
    struct Case { float x, y; int width; Cell expected; };
    const Case cases[] {
        { -40.0f, -40.0f, 8, { 0, 0 } },          // left of and above the rack
        { 10.0f, 5.0f, 8, { 0, 0 } },              // in the cheek and the top margin
        { 33.0f + 15.24f * 3.4f, 200.0f, 8, { 0, 3 } },
        { 33.0f + 15.24f * 3.6f, 200.0f, 8, { 0, 4 } },
        { 100.0f, 15.0f + 385.5f + 4.0f, 8, { 0, 4 } },    // the 9 px gap below row 0
        { 100.0f, 15.0f + 394.5f + 0.1f, 8, { 1, 4 } },    // the top of row 1
        { 5000.0f, 9000.0f, 10, { 3, 74 } },       // far right and below: a 10 HP module ends at HP 84
        { 1346.0f, 700.0f, 10, { 1, 74 } },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (cellAt ({ c.x, c.y }, 4, 84, c.width), c.expected);
    }

    for (float x = 0.0f; x < 1400.0f; x += 7.0f)
        EXPECT_LE (cellAt ({ x, 100.0f }, 4, 84, 10).hp, 74);
}

TEST (RackGeometry, DragTargetIsTheOwnCellMovedByWholeCellsOfTravel)
{
    struct Case { float dx, dy; Cell expected; };
    const Case cases[] {
        { 0.0f, 0.0f, { 1, 10 } }, { 1.0f, 1.0f, { 1, 10 } }, { -1.0f, 0.0f, { 1, 10 } },
        { 7.6f, 0.0f, { 1, 10 } }, { 7.7f, 0.0f, { 1, 11 } }, { -7.7f, 0.0f, { 1, 9 } },
        { 15.24f * 5.0f, 0.0f, { 1, 15 } }, { 0.0f, 197.0f, { 1, 10 } }, { 0.0f, 198.0f, { 2, 10 } },
        { -1000.0f, -1000.0f, { 0, 0 } }, { 5000.0f, 5000.0f, { 3, 76 } },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
        EXPECT_EQ (dragTarget ({ 1, 10 }, { c.dx, c.dy }, 4, 84, 8), c.expected);
    }
}

//==============================================================================
TEST (RackView, PanelsSitOnTheirCellsInCreationOrderBelowTheOverlays)
{
    RackFixture fixture { "vco", "vcf", "adsr" };
    const int row1 = fixture.add ("vca", 1, 40);
    const int row3 = fixture.add ("lfo", 3, 7);

    ASSERT_EQ (fixture.view->getPanels().size(), 5u);
    for (int id : { fixture.idOf ("vco"), fixture.idOf ("vcf"), fixture.idOf ("adsr"), row1, row3 })
        EXPECT_EQ (fixture.panel (id).getPosition(), cellPixel (fixture.cellOf (id))) << id;

    // 409.5 and 1198.5 go to the even neighbour.
    EXPECT_EQ (fixture.panel (row1).getY(), 410);
    EXPECT_EQ (fixture.panel (row3).getY(), 1198);
    EXPECT_EQ (fixture.panel (row3).getX(), juce::roundToInt (7 * 15.24f + 33.0f));

    const int children = fixture.view->getNumChildComponents();
    EXPECT_EQ (fixture.view->getChildComponent (children - 1), &fixture.view->getHelpBubble());
    EXPECT_EQ (fixture.view->getChildComponent (children - 2), &fixture.view->getValueBubble());
    EXPECT_EQ (fixture.view->getChildComponent (children - 3), &fixture.view->getCableLayer());
    EXPECT_FALSE (fixture.view->getValueBubble().isVisible());
    EXPECT_FALSE (fixture.view->getHelpBubble().isVisible());
    EXPECT_TRUE (fixture.view->getCableLayer().isVisible());
    bool clicks = true, childClicks = true;
    fixture.view->getCableLayer().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

TEST (RackView, RebuildAfterUndoBindsTheModuleObjectTheRackHoldsNow)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco");
    // Held here, the removed object stays alive: its successor cannot take its address.
    const auto removed = fixture.panel (vco).getModulePtr();

    fixture.rack.removeModule (vco);
    fixture.view->rebuild (false);
    EXPECT_EQ (fixture.view->panelFor (vco), nullptr);

    fixture.rack.undo();
    fixture.view->rebuild (false);
    EXPECT_EQ (fixture.panel (vco).getModulePtr(), fixture.module (vco));
    EXPECT_NE (fixture.panel (vco).getModulePtr(), removed);

    // A patch that brings another object under the same id replaces the panel too.
    const auto replaced = fixture.panel (vco).getModulePtr();
    fixture.rack.loadPatch (fixture.rack.savePatch (false));
    fixture.tick();
    EXPECT_EQ (fixture.panel (vco).getModulePtr(), fixture.module (vco));
    EXPECT_NE (fixture.panel (vco).getModulePtr(), replaced);
    EXPECT_EQ (fixture.view->getPanels().size(), 2u);
}

TEST (RackView, SizeChangeCallsBackAndKeepsPosition)
{
    RackFixture fixture;
    int calls = 0;
    fixture.view->onSizeChanged = [&] { ++calls; };
    fixture.view->setTopLeftPosition (5, 7);

    fixture.view->rebuild (true);
    EXPECT_EQ (calls, 0);
    ASSERT_TRUE (fixture.resize (2, 40));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (fixture.view->getBounds(), juce::Rectangle<int> (5, 7, 676, 810));
}

// Cables hang below the bottom row: the view reaches down to the lowest of
// them (never less than the rack itself), so none is cut off at its edge.
TEST (RackView, TheViewReachesDownToTheLowestCable)
{
    RackFixture fixture;
    int calls = 0;
    fixture.view->onSizeChanged = [&] { ++calls; };
    const auto rackSize = rackPixelSize (4, 84);
    ASSERT_EQ (fixture.view->getBounds(), rackSize);

    // Across the bottom row: from an output at the left to an input at the right.
    const int lfo = fixture.add ("lfo", 3, 0);
    const int vca = fixture.add ("vca", 3, 76);
    fixture.rack.connect (lfo, 0, vca, 1, 4);
    fixture.tick();
    EXPECT_EQ (calls, 1);
    EXPECT_GT (fixture.view->getHeight(), rackSize.getHeight() + 150);
    EXPECT_EQ (fixture.view->getWidth(), rackSize.getWidth());
    EXPECT_EQ (fixture.view->getBounds(), fixture.view->viewSize());
    EXPECT_EQ (fixture.view->rackPixelSize(), rackSize);

    // The cable is seen below the rack, its lowest shadow inside the view.
    const auto colour = cableColour (4);
    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto below = juce::Rectangle<int> (0, rackSize.getHeight(), rackSize.getWidth(),
                                                 fixture.view->getHeight() - rackSize.getHeight());
        const auto image = fixture.render (scale, below);
        int cablePixels = 0, lastRowMarks = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                cablePixels += colourNear (p, colour, 40) ? 1 : 0;
                if (y == image.getHeight() - 1)
                    lastRowMarks += colourNear (p, palette::background, 2) ? 0 : 1;
            }
        EXPECT_GT (cablePixels, 200 * scale);
        EXPECT_EQ (lastRowMarks, 0) << "the view's last row is not clear: a cable is cut off";
    }

    // A straighter cable needs less; without the cable the view is the rack again.
    fixture.view->cableSlack = 0.0f;
    fixture.view->rebuild (true);
    EXPECT_EQ (fixture.view->getBounds(), rackSize);
    fixture.view->cableSlack = 1.0f;
    fixture.view->rebuild (true);
    EXPECT_GT (fixture.view->getHeight(), rackSize.getHeight());
    fixture.rack.undo();
    fixture.tick();
    EXPECT_EQ (fixture.view->getBounds(), rackSize);
    EXPECT_EQ (calls, 4);
}

TEST (RackView, TheStarterPatchShowsItsCablesWhole)
{
    RackFixture fixture;
    fixture.loadStarterPatch();
    const int height = fixture.view->getHeight();
    EXPECT_GT (height, rackPixelSize (4, 84).getHeight()) << "REVERB to OUTPUT hangs below the bottom row";
    for (const auto& cable : fixture.rack.copyCables())
    {
        const float bottom = cableBottom (fixture.view->jackCentre (cable.from, true, cable.fromPort),
                                          fixture.view->jackCentre (cable.to, false, cable.toPort),
                                          fixture.view->cableSlack, CableLayer::polyThickness);
        EXPECT_LE (bottom, (float) height);
    }
}

TEST (RackView, JackLookupFindsInputsFirstWithinReach)
{
    RackFixture fixture { "vco" };
    auto& panel = fixture.panel ("vco");
    const auto& info = panel.getInfo();
    const int id = fixture.idOf ("vco");

    for (bool isOutput : { false, true })
    {
        const auto& list = isOutput ? info.outputs : info.inputs;
        for (int i = 0; i < (int) list.size(); ++i)
        {
            const auto centre = fixture.view->jackCentre (id, isOutput, i);
            EXPECT_EQ (centre, panel.getPosition().toFloat() + juce::Point<float> (3.0f * list[(size_t) i].x, 3.0f * list[(size_t) i].y));
            EXPECT_EQ (fixture.view->jackAt (centre + juce::Point<float> (9.0f, 9.0f)), panel.findJack (isOutput, i));
        }
    }
    const auto firstInput = fixture.view->jackCentre (id, false, 0);
    EXPECT_EQ (fixture.view->jackAt (firstInput + juce::Point<float> (13.9f, 0.0f)), nullptr);
    EXPECT_EQ (fixture.view->jackAt ({ 5.0f, 5.0f }), nullptr);
    EXPECT_EQ (fixture.view->jackCentre (9999, false, 0), juce::Point<float>());
}

//==============================================================================
TEST (RackViewDrag, PushingANeighbourShowsBeforeTheDropAndIsOneUndoStep)
{
    RackFixture fixture { "vco", "vcf", "adsr" };   // 10 HP each, at HP 0, 10, 20
    const int vco = fixture.idOf ("vco"), vcf = fixture.idOf ("vcf"), adsr = fixture.idOf ("adsr");
    auto& dragged = fixture.panel (vco);

    // The VCO dragged 12 HP right lands after the VCF, which stays, and
    // pushes the ADSR on to HP 30.
    fixture.press (dragged, { 40.0f, 200.0f });
    fixture.dragBy ({ 12.0f * 15.24f, 0.0f });

    EXPECT_EQ (fixture.view->getDraggedPanel(), &dragged);
    EXPECT_TRUE (fixture.view->isDropAllowed());
    EXPECT_EQ (fixture.view->getDropTarget(), (Cell { 0, 20 }));
    // The panel follows the mouse, truncated to whole pixels.
    EXPECT_EQ (dragged.getPosition(), juce::Point<int> ((int) (33.0f + 40.0f + 12.0f * 15.24f) - 40, 15));
    EXPECT_EQ (fixture.cellOf (adsr), (Cell { 0, 20 }));                 // nothing moved in the rack yet...
    EXPECT_EQ (fixture.panel (adsr).getPosition(), cellPixel ({ 0, 30 })); // ...but the neighbour shows where it goes
    EXPECT_EQ (fixture.panel (vcf).getPosition(), cellPixel ({ 0, 10 }));

    const auto shot = fixture.render (1.0f, { 0, 0, 1346, 410 });
    const auto outline = cellOrigin ({ 0, 20 }) + juce::Point<float> (1.0f, 150.0f);
    const auto edge = shot.getPixelAt ((int) outline.x, (int) outline.y);
    EXPECT_GT ((int) edge.getGreen() - (int) edge.getRed(), 80) << "the drop cell is outlined in green";

    fixture.release();
    EXPECT_EQ (fixture.undoSteps(), 1);
    EXPECT_EQ (fixture.cellOf (vco), (Cell { 0, 20 }));
    EXPECT_EQ (fixture.cellOf (adsr), (Cell { 0, 30 }));
    EXPECT_EQ (fixture.panel (vco).getPosition(), cellPixel ({ 0, 20 }));
    EXPECT_EQ (fixture.view->getDraggedPanel(), nullptr);

    fixture.rack.undo();
    fixture.tick();
    EXPECT_EQ (fixture.cellOf (vco), (Cell { 0, 0 }));
    EXPECT_EQ (fixture.cellOf (vcf), (Cell { 0, 10 }));
    EXPECT_EQ (fixture.cellOf (adsr), (Cell { 0, 20 }));
    EXPECT_EQ (fixture.panel (adsr).getPosition(), cellPixel ({ 0, 20 }));
}

TEST (RackViewDrag, AFullRowShowsRedAndTheDropChangesNothing)
{
    RackFixture fixture;
    ASSERT_TRUE (fixture.resize (2, 20));
    const int a = fixture.add ("vcf", 0, 0);
    fixture.add ("vcf", 0, 10);
    const int b = fixture.add ("vco", 1, 0);
    fixture.rack.clearHistory();
    const int version = fixture.rack.getGraphVersion();

    fixture.press (fixture.panel (b), { 40.0f, 200.0f });
    fixture.dragBy ({ 0.0f, -rowPitch });
    EXPECT_FALSE (fixture.view->isDropAllowed());
    EXPECT_EQ (fixture.view->getDropTarget().row, 0);
    EXPECT_EQ (fixture.panel (a).getPosition(), cellPixel ({ 0, 0 }));

    const auto target = cellOrigin (fixture.view->getDropTarget());
    const auto shot = fixture.render();
    const auto edge = shot.getPixelAt ((int) target.x + 1, (int) target.y + 150);
    EXPECT_GT ((int) edge.getRed() - (int) edge.getGreen(), 80) << "the drop cell is outlined in red";

    fixture.release();
    EXPECT_EQ (fixture.cellOf (b), (Cell { 1, 0 }));
    EXPECT_EQ (fixture.panel (b).getPosition(), cellPixel ({ 1, 0 }));
    EXPECT_EQ (fixture.undoSteps(), 0);
    EXPECT_EQ (fixture.rack.getGraphVersion(), version);
}

TEST (RackViewDrag, AClickWithAPixelOfJitterMovesNothing)
{
    RackFixture fixture { "vco", "vcf" };
    const int vcf = fixture.idOf ("vcf");
    const int version = fixture.rack.getGraphVersion();

    // Grabbed anywhere on the panel, jitter of a pixel either way leaves the module home.
    for (float grabX : { 3.0f, 75.0f, 148.0f })
        for (auto jitter : { juce::Point<float> (1.0f, 0.0f), juce::Point<float> (-1.0f, 1.0f), juce::Point<float> (0.0f, -1.0f) })
        {
            fixture.drag (fixture.panel (vcf), { grabX, 100.0f }, jitter);
            EXPECT_EQ (fixture.cellOf (vcf), (Cell { 0, 10 }));
            EXPECT_EQ (fixture.panel (vcf).getPosition(), cellPixel ({ 0, 10 }));
        }
    EXPECT_EQ (fixture.undoSteps(), 0);
    EXPECT_EQ (fixture.rack.getGraphVersion(), version);
}

TEST (RackViewDrag, ThePanelFollowsTheMouseInsideTheView)
{
    RackFixture fixture { "vco" };
    auto& panel = fixture.panel ("vco");
    fixture.press (panel, { 20.0f, 30.0f });
    fixture.dragBy ({ -500.0f, -500.0f });
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 0));
    fixture.dragBy ({ 5000.0f, 5000.0f });
    EXPECT_EQ (panel.getRight(), fixture.view->getWidth());
    EXPECT_EQ (panel.getBottom(), fixture.view->getHeight());
    fixture.release();
    EXPECT_EQ (fixture.cellOf (fixture.idOf ("vco")), (Cell { 3, 74 }));
}

TEST (RackViewDrag, ARightClickOnAPanelStartsNoDrag)
{
    RackFixture fixture { "vco" };
    fixture.press (fixture.panel ("vco"), { 20.0f, 30.0f }, RackFixture::right);
    EXPECT_EQ (fixture.view->getDraggedPanel(), nullptr);
    fixture.release (RackFixture::right);
}

TEST (RackViewDrag, ARemovedModuleEndsItsDragWithoutEffect)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco");
    fixture.press (fixture.panel (vco), { 20.0f, 30.0f });
    fixture.dragBy ({ 200.0f, 0.0f });
    fixture.rack.removeModule (vco);
    fixture.tick();
    EXPECT_EQ (fixture.view->getDraggedPanel(), nullptr);
    fixture.release();
    EXPECT_EQ (fixture.cellOf (fixture.idOf ("vcf")), (Cell { 0, 10 }));
}

//==============================================================================
TEST (RackViewPaint, TheCaseShowsCheeksRowsRailsAndTheBusBoard)
{
    RackFixture fixture;
    ASSERT_TRUE (fixture.resize (2, 20));
    const auto image = fixture.render();

    EXPECT_GT (luminance (image.getPixelAt (15, 300)), 25.0f) << "wooden cheek";
    EXPECT_TRUE (pixelNear (image, 200.0f, 15.0f + 100.0f, juce::Colour (0xFF0B0B0C), 6)) << "row gradient";
    EXPECT_TRUE (pixelNear (image, 200.0f, 405.0f, juce::Colour (0xFF1A1A1D), 2)) << "gap between rows";
    EXPECT_GT (luminance (image.getPixelAt (200, 15 + 4)), 60.0f) << "upper rail";
    EXPECT_TRUE (pixelNear (image, 60.0f, 15.0f + 192.75f + 36.0f + 5.0f, juce::Colour (0xFF0D1A14), 4)) << "bus board";
    EXPECT_TRUE (pixelNear (image, 87.0f, 15.0f + 192.75f + 36.0f + 14.5f, juce::Colour (0xFF050505), 3)) << "header";
}

TEST (RackViewPaint, TilesMatchOneRenderOfTheWholeCase)
{
    RackFixture fixture;
    ASSERT_TRUE (fixture.resize (2, 60));
    for (float scale : { 1.0f, 1.25f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto w = fixture.view->getWidth(), h = fixture.view->getHeight();
        const auto direct = renderOffscreen (w, h, scale, [&] (juce::Graphics& g) { fixture.view->paintRack (g); });
        const auto tiled = renderOffscreen (w, h, scale, [&] (juce::Graphics& g)
        {
            TiledImageCache cache (64u << 20, TiledImageCache::Pixels::opaque, 128);
            cache.draw (g, { w, h }, [&] (juce::Graphics& t) { fixture.view->paintRack (t); return true; });
        });
        // No seams or offsets: at most the anti-aliasing of an edge differs.
        int differing = 0, largest = 0;
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x)
                if (const int d = channelDistance (direct.getPixelAt (x, y), tiled.getPixelAt (x, y)); d > 0)
                {
                    ++differing;
                    largest = std::max (largest, d);
                }
        EXPECT_LE (largest, 24);
        EXPECT_LT (differing, direct.getWidth() * direct.getHeight() / 100);
    }
}

TEST (RackViewPaint, TilesReachThePixelsTheViewOnlyPartlyCovers)
{
    // 101 x 61 logical pixels end inside a device pixel at 125 % and 150 %:
    // that last column and row show the view's share of what it paints, from
    // its tiles as when painted directly.
    constexpr int w = 101, h = 61;
    const auto fill = [] (juce::Graphics& g) { g.fillAll (juce::Colour (0xFF2A70B8)); return true; };
    for (float scale : { 1.25f, 1.5f })
    {
        SCOPED_TRACE (scale);
        const auto direct = renderOffscreen (w + 3, h + 3, scale, [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (0, 0, w, h);
            fill (g);
        });
        const auto tiled = renderOffscreen (w + 3, h + 3, scale, [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (0, 0, w, h);
            TiledImageCache cache (64u << 20, TiledImageCache::Pixels::opaque, 32);
            cache.draw (g, { w, h }, fill);
        });
        const int lastColumn = (int) ((float) w * scale), lastRow = (int) ((float) h * scale);
        EXPECT_GT (direct.getPixelAt (lastColumn, 0).getAlpha(), 0);
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x)
                ASSERT_LE (channelDistance (direct.getPixelAt (x, y), tiled.getPixelAt (x, y)), 3) << x << ", " << y;
        EXPECT_GT (tiled.getPixelAt (lastColumn, lastRow).getAlpha(), 0);
    }
}

TEST (RackViewPaint, TheCaseCoversEveryPixelOfItsTiles)
{
    // Its tiles are kept without alpha: a pixel the case leaves unpainted
    // would show whatever the tile held before, so every one must be opaque.
    RackFixture fixture;
    ASSERT_TRUE (fixture.resize (3, 40));
    for (float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const auto w = fixture.view->getWidth(), h = fixture.view->getHeight();
        const auto image = renderOffscreen (w, h, scale, [&] (juce::Graphics& g) { fixture.view->paintRack (g); });
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int holes = 0;
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                holes += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (holes, 0) << scale;
    }
}

TEST (RackViewPaint, CheeksDrawnBesideTheFirstPaintAreTheOnesDrawnHere)
{
    // The first paint of a newly opened rack has the cheeks drawn on the
    // render workers; they must be the very pictures this thread draws.
    DrawingResources::getInstance()->cheekCache.clear();
    RackFixture fixture;
    fixture.loadStarterPatch();
    fixture.render (2.0f);
    const juce::Rectangle<float> area { 0.0f, 0.0f, cheekWidth, (float) fixture.view->rackPixelSize().getHeight() };
    for (bool left : { true, false })
    {
        SCOPED_TRACE (left);
        ASSERT_TRUE (hasRackFrame (area, left));
        const auto kept = renderOffscreen ((int) area.getWidth(), (int) area.getHeight(), 1.0f,
                                           [&] (juce::Graphics& g) { drawRackFrame (g, area, left); });
        const auto here = renderRackFrame (area, left);
        ASSERT_EQ (kept.getBounds(), here.getBounds());
        EXPECT_EQ (differingPixels (kept, here), 0);
    }
}

TEST (RackViewPaint, ABigRackAtHighScaleCachesOnlyWhatIsPaintedWithinTheLimit)
{
    RackFixture fixture;
    ASSERT_TRUE (fixture.resize (8, 200));
    const float scale = 2.5f;   // zoom 125 % on a 2x display

    // A window's worth in the middle of the rack.
    fixture.render (scale, { 1000, 1200, 1120, 688 });
    const auto& cache = fixture.view->getBackgroundCache();
    const size_t screenful = (size_t) (1120 * scale + 1024) * (size_t) (688 * scale + 1024) * 4;
    EXPECT_LE (cache.bytesHeld(), screenful);
    EXPECT_GT (cache.bytesHeld(), 0u);

    // Scrolling over all of it never holds more than the limit.
    for (int y = 0; y < 3177; y += 688)
        for (int x = 0; x < 3114; x += 1120)
            fixture.render (scale, { x, y, 1120, 688 });
    EXPECT_LE (cache.bytesHeld(), TiledImageCache::rackLayerLimit);
    EXPECT_GT (cache.tilesRendered(), 80);

    // An idle repaint of the same area renders no tile again.
    const int before = cache.tilesRendered();
    fixture.render (scale, { 0, 3177 - 600, 900, 600 });
    const int after = cache.tilesRendered();
    fixture.render (scale, { 0, 3177 - 600, 900, 600 });
    EXPECT_EQ (cache.tilesRendered(), after);
    EXPECT_GE (after, before);
}

TEST (RackViewPaint, EveryPixelIsCoveredAtAnyScale)
{
    // Panels meet inside a pixel at fractional scales; nothing may show through there.
    RackFixture fixture;
    fixture.loadStarterPatch();
    for (float scale : { 1.0f, 1.25f, 1.5f })
    {
        const auto image = fixture.render (scale, { 0, 0, 1346, 820 });
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int holes = 0;
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                holes += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (holes, 0) << scale;
    }
}

TEST (RackViewPaint, PanelsCastFourLayersOfShadow)
{
    RackFixture fixture { "vcf" };
    const auto image = fixture.render();
    auto& panel = fixture.panel ("vcf");
    const auto right = panel.getRight() + 3;
    const auto underShadow = image.getPixelAt (right, 200);
    const auto clear = image.getPixelAt (panel.getRight() + 12, 200);
    EXPECT_LT (luminance (underShadow), luminance (clear));
}

//==============================================================================
TEST (RackViewTimer, AnIdleTickRepaintsNothing)
{
    RackFixture fixture;
    fixture.loadStarterPatch();
    fixture.tick();
    fixture.render (1.0f, { 0, 0, 1400, 860 });   // a window's worth paints; the rest never does
    EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); fixture.tick(); }), 0);

    // A value changed behind the view's back shows on the next tick, once,
    // on screen or off it.
    for (const char* type : { "vcf", "reverb" })
    {
        SCOPED_TRACE (type);
        fixture.module (fixture.idOf (type))->setParam (1, 0.6f);
        EXPECT_GT (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
        EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    }
}

TEST (RackViewTimer, AScopeRunningOnSilenceRepaintsNothing)
{
    // Audio runs, the scope records every frame of it, and all of it is
    // silence: an idle editor still asks for no repaint.
    RackFixture fixture { "scope", "vco" };
    fixture.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto blocks = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
            fixture.processor.processBlock (buffer, midi);
    };
    blocks (8);
    fixture.tick();
    fixture.render();
    for (int tick = 0; tick < 4; ++tick)
    {
        blocks (3);
        EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0) << tick;
    }

    // A signal into the scope shows.
    const int scope = fixture.idOf ("scope"), vco = fixture.idOf ("vco");
    fixture.rack.connect (vco, 0, scope, 0, 0);
    blocks (3);
    fixture.tick();
    blocks (3);
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    fixture.processor.releaseResources();
}

TEST (RackViewTimer, TheRacksVersionTriggersTheRebuild)
{
    RackFixture fixture { "vco" };
    const int added = fixture.rack.addModule ("vcf", 2, 30);
    EXPECT_EQ (fixture.view->panelFor (added), nullptr);
    fixture.tick();
    ASSERT_NE (fixture.view->panelFor (added), nullptr);
    EXPECT_EQ (fixture.panel (added).getPosition(), cellPixel ({ 2, 30 }));
}

TEST (RackViewTimer, PolyphonicSourcesRepaintTheCables)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco"), vcf = fixture.idOf ("vcf");
    fixture.rack.connect (vco, 0, vcf, 0, 0);
    fixture.tick();
    fixture.render();
    EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    fixture.module (vco)->outputChannels[0].store (4);
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
}

TEST (RackViewTimer, AVoiceCountThatKeepsTheCablesThicknessRepaintsNothing)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco"), vcf = fixture.idOf ("vcf");
    fixture.rack.connect (vco, 0, vcf, 0, 0);
    fixture.module (vco)->outputChannels[0].store (4);
    fixture.tick();
    fixture.render();
    fixture.module (vco)->outputChannels[0].store (6);
    EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    fixture.module (vco)->outputChannels[0].store (1);
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
}

TEST (RackViewKeys, EscapeWithoutACableBeingDrawnIsPassedOn)
{
    RackFixture fixture { "vco" };
    EXPECT_FALSE (fixture.view->isCablePending());
    EXPECT_FALSE (fixture.view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (fixture.view->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (fixture.view->getWantsKeyboardFocus());
}

//==============================================================================
TEST (RackViewJacks, AHoveredJackGlowsWhileNoCableIsDrawn)
{
    RackFixture fixture { "vco" };
    auto& jack = fixture.jack ("vco", true, "saw");
    auto& other = fixture.jack ("vco", false, "voct");

    fixture.enter (jack);
    EXPECT_EQ (fixture.view->getHoveredJack(), &jack);
    EXPECT_FLOAT_EQ (fixture.view->jackGlow (jack, true), 0.45f);
    EXPECT_FLOAT_EQ (fixture.view->jackGlow (other, false), 0.0f);
    fixture.exit (jack);
    EXPECT_EQ (fixture.view->getHoveredJack(), nullptr);

    // A jack that goes with its panel is forgotten.
    fixture.enter (jack);
    fixture.rack.removeModule (fixture.idOf ("vco"));
    fixture.tick();
    EXPECT_EQ (fixture.view->getHoveredJack(), nullptr);
}

TEST (RackViewJacks, ASocketAtRestIsDrawnFromTheSharedImage)
{
    RackFixture fixture { "vco" };
    auto& jack = fixture.jack ("vco", true, "saw");
    EXPECT_EQ (jack.getTitle(), "SAW");
    const auto c = jack.getLocalBounds().toFloat().getCentre();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = RackFixture::renderComponent (jack, scale);
        EXPECT_EQ (pixelAt (image, c.x, c.y, scale).getAlpha(), 255) << scale;
        EXPECT_GT (luminance (pixelAt (image, c.x, c.y - 7.5f, scale)), 20.0f) << scale;
        EXPECT_EQ (pixelAt (image, c.x - 14.0f, c.y, scale).getAlpha(), 0) << "no glow at rest";
    }
}

// A jack's glow reaches 19.8 px from its centre, past its 25 px socket: it
// must come out round, as bright one way as another, at every display scale,
// both on a hovered jack and on every jack a cable in hand can end on.
TEST (RackViewJacks, GlowsAreRoundAndReachPastTheSocket)
{
    struct Case { const char* name; float glow; bool hover; };
    const Case cases[] { { "hovered", 0.45f, true }, { "a cable in hand", 0.3f, false } };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale));
            // The LFO's RATE input on its dark face, its nearest neighbour over 50 px away.
            RackFixture fixture { "lfo" };
            fixture.add ("vco", 2, 60);   // a source far below, for the cable in hand
            auto& jack = fixture.jack ("lfo", false, "rate");
            const auto centre = RackView::jackCentre (jack);
            const auto area = juce::Rectangle<float> (50.0f, 50.0f).withCentre (centre).getSmallestIntegerContainer();
            const auto before = fixture.render (scale, area);

            if (c.hover)
                fixture.enter (jack);
            else
                fixture.click (fixture.jack ("vco", true, "saw"));
            ASSERT_FLOAT_EQ (fixture.view->jackGlow (jack, c.hover), c.glow);
            const auto after = fixture.render (scale, area);

            // The tint over the faceplate a distance from the centre, in one direction.
            const auto tint = [&] (float distance, float angle)
            {
                const auto p = centre.getPointOnCircumference (distance, angle) - area.getPosition().toFloat();
                return channelDistance (pixelAt (after, p.x, p.y, scale), pixelAt (before, p.x, p.y, scale));
            };
            // Eight ways round, just outside the socket: tinted every way, about
            // alike (the faceplate's grain varies what a tint does to a pixel);
            // nothing past the glow's radius.
            int weakest = 255, strongest = 0;
            for (int i = 0; i < 8; ++i)
            {
                const float angle = (float) i * juce::MathConstants<float>::pi / 4.0f + 0.2f;
                weakest = std::min (weakest, tint (14.5f, angle));
                strongest = std::max (strongest, tint (14.5f, angle));
                EXPECT_LE (tint (22.0f, angle), 1) << "glow beyond its radius, direction " << i;
            }
            EXPECT_GE (weakest, 3) << "cut off somewhere beyond the socket";
            EXPECT_LE (strongest, 3 * weakest) << "not round";
        }
}

//==============================================================================
TEST (CableLayer, CablesAreRenderedOnceAndFadeTogether)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco"), vcf = fixture.idOf ("vcf");
    fixture.rack.connect (vco, 0, vcf, 0, 0);
    fixture.view->rebuild (true);

    const auto& cache = fixture.view->getCableLayer().getCache();
    const auto plug = fixture.view->jackCentre (vcf, false, 0);
    const auto first = fixture.render();
    const int rendered = cache.tilesRendered();
    EXPECT_GT (rendered, 0);

    // A repaint composites the tiles: no cable is drawn again.
    fixture.render();
    EXPECT_EQ (cache.tilesRendered(), rendered);

    // Where no cable runs, no tile is kept.
    EXPECT_LT (cache.bytesHeld(), (size_t) fixture.view->getWidth() * (size_t) fixture.view->getHeight() * 4 / 2);

    // A module move redraws them, with the plug where the jack went.
    fixture.rack.moveModules ({ { vcf, 2, 40 } });
    fixture.tick();
    fixture.render();
    EXPECT_GT (cache.tilesRendered(), rendered);

    // The whole layer fades with the view's cable opacity.
    fixture.rack.moveModules ({ { vcf, 0, 10 } });
    fixture.tick();
    fixture.view->cableOpacity = 1.0f;
    const auto opaque = fixture.render();
    fixture.view->cableOpacity = 0.3f;
    const auto faded = fixture.render();
    const auto amber = cableColour (0);
    EXPECT_LT (channelDistance (pixelAt (opaque, plug.x, plug.y + 7.0f), amber),
               channelDistance (pixelAt (faded, plug.x, plug.y + 7.0f), amber));
    juce::ignoreUnused (first);
}

TEST (CableLayer, ThicknessFollowsTheSourcesChannels)
{
    RackFixture fixture { "vco", "vcf" };
    const int vco = fixture.idOf ("vco"), vcf = fixture.idOf ("vcf");
    fixture.rack.connect (vco, 0, vcf, 0, 0);
    fixture.view->rebuild (true);
    fixture.tick();

    const auto countAmber = [&]
    {
        const auto image = fixture.render (1.0f, { 0, 0, 400, 420 });
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                n += channelDistance (data.getPixelColour (x, y), cableColour (0)) <= 40 ? 1 : 0;
        return n;
    };
    const int mono = countAmber();
    fixture.module (vco)->outputChannels[0].store (6);
    fixture.tick();
    EXPECT_GT (countAmber(), mono * 5 / 4);
}

//==============================================================================
namespace
{
    // The largest difference between two pictures of one size, and how many
    // pixels differ by more than `tolerance`.
    std::pair<int, int> difference (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        int largest = 0, beyond = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const int d = channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
                largest = std::max (largest, d);
                beyond += d > tolerance ? 1 : 0;
            }
        return { largest, beyond };
    }
}

TEST (RackViewPictures, WhatTheCachesAndPartRepaintsShowIsWhatDrawingAllAnewShows)
{
    // A window kept up to date the way a real one is, painting only what the
    // view asks for, against the same scene drawn with no picture at all:
    // every cable, faceplate and texture drawn directly. Single pixels may
    // differ a little: faceplates are kept without alpha, which rounds a
    // smoothed edge differently, and the framework's gradients and textures
    // round a level or more apart where a clip (a tile's edge) ends in them.
    // Anything left behind or drawn in the wrong place differs by far more,
    // over far more pixels. At 125 % and 150 % a panel's corner can fall
    // inside a device pixel: drawn anew, it is laid down from the nearest
    // whole pixel as its picture is, and the view's last, partly covered
    // column of pixels must show the case's edge in both.
    constexpr int tolerance = 3, largestAllowed = 40;
    for (float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        RackFixture f;
        f.loadStarterPatch();
        f.tick();
        const juce::Rectangle<int> window { 0, 0, 1400, 860 };
        auto shown = f.render (scale, window);

        auto* requests = new RepaintCounter (f.view.get());
        f.view->setCachedComponentImage (requests);
        const auto repaintAsked = [&]
        {
            auto region = requests->region;
            region.clipTo (window);
            requests->clear();
            juce::Graphics g (shown);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (g.reduceClipRegion (region))
                f.view->paintEntireComponent (g, true);
        };
        const auto drawnAnew = [&]
        {
            setPicturesForTesting (false);
            auto image = f.render (scale, window);
            setPicturesForTesting (true);
            return image;
        };
        const auto expectSame = [&] (const char* when)
        {
            const auto [largest, beyond] = difference (shown, drawnAnew(), tolerance);
            EXPECT_LE (largest, largestAllowed) << when;
            EXPECT_LE (beyond, shown.getWidth() * shown.getHeight() / 5000) << when;
        };

        expectSame ("first paint");

        // A module dragged down and right over its neighbours' cables, in steps.
        auto& vcf = f.panel ("vcf");
        f.press (vcf, { 20.0f, 200.0f });
        f.dragBy ({ 31.0f, 17.0f }, RackFixture::left, 3);
        repaintAsked();
        expectSame ("module drag");
        f.dragBy ({ 75.0f, 9.0f }, RackFixture::left, 2);
        repaintAsked();
        expectSame ("module drag further");

        // A knob turned behind the view's back, shown on the next tick.
        f.module (f.idOf ("vcf", 1))->setParam (0, 0.2f);
        f.tick();
        repaintAsked();
        expectSame ("knob");

        f.release();
        repaintAsked();
        expectSame ("drop");
        f.view->setCachedComponentImage (nullptr);
    }
}

TEST (RackViewPictures, SmallRepaintsInSeveralPanelsPaintOnlyThoseAreasAgain)
{
    // Lamps that change in the same tick (the two LFOs', then the MIDI
    // input's too) ask for a few pixels each. Their panels' pictures are
    // painted again there, in place: no panel starts again from a blank
    // plate, and the window shows exactly what it showed, the pictures
    // holding exactly what they held.
    for (float scale : { 1.25f, 2.0f })
        for (size_t count : { 1u, 2u, 3u })
        {
            SCOPED_TRACE (juce::String (scale) + ", panels: " + juce::String ((int) count));
            RackFixture f;
            f.loadStarterPatch();
            f.tick();
            const juce::Rectangle<int> window { 0, 0, 1400, 860 };
            const auto before = f.render (scale, window);

            std::vector<ModulePanel*> lit { &f.panel ("lfo", 0), &f.panel ("lfo", 1), &f.panel ("midi_in") };
            lit.resize (count);

            std::vector<const juce::ImagePixelData*> pixelData;
            for (const auto& panel : f.view->getPanels())
                pixelData.push_back (panel->getPicture().getPixelData());
            std::vector<juce::Image> pictures;
            for (auto* panel : lit)
                pictures.push_back (panel->getPicture().createCopy());

            auto* requests = new RepaintCounter (f.view.get());
            f.view->setCachedComponentImage (requests);
            requests->clear();
            for (auto* panel : lit)
            {
                auto& lamp = *panel->getDisplays().front();
                lamp.repaint (lamp.getLocalBounds().withSizeKeepingCentre (6, 6));
            }
            auto region = requests->region;
            f.view->setCachedComponentImage (nullptr);
            for (const auto& r : region)
                EXPECT_LE (r.getWidth() * r.getHeight(), 20 * 20);

            auto after = before.createCopy();
            {
                juce::Graphics g (after);
                g.addTransform (juce::AffineTransform::scale (scale));
                if (g.reduceClipRegion (region))
                    f.view->paintEntireComponent (g, true);
            }
            EXPECT_EQ (differingPixels (before, after), 0);
            for (size_t i = 0; i < f.view->getPanels().size(); ++i)
                EXPECT_EQ (f.view->getPanels()[i]->getPicture().getPixelData(), pixelData[i]) << i;
            for (size_t i = 0; i < lit.size(); ++i)
                EXPECT_EQ (differingPixels (lit[i]->getPicture(), pictures[i]), 0) << i;
        }
}

TEST (RackViewPictures, CablesMovedByADragFollowAScaleOrOpacityThatChangesMidDrag)
{
    // The moving cables are drawn while the rest of the view is painted,
    // at the scale and opacity of the paint before; a window moved to
    // another display mid-drag, or another cable opacity chosen, must show
    // them anew all the same.
    struct Case { float scale, opacity; };
    const Case cases[] { { 2.0f, 0.9f }, { 1.25f, 0.9f }, { 1.25f, 0.5f } };
    RackFixture f;
    f.loadStarterPatch();
    f.tick();
    const juce::Rectangle<int> window { 0, 0, 1400, 860 };
    f.render (1.0f, window);
    auto& vcf = f.panel ("vcf");
    f.press (vcf, { 20.0f, 200.0f });
    f.dragBy ({ 31.0f, 17.0f }, RackFixture::left, 2);
    f.render (1.0f, window);
    f.dragBy ({ 20.0f, 9.0f }, RackFixture::left, 1);
    for (const auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " at " + juce::String (c.opacity));
        f.view->cableOpacity = c.opacity;
        const auto shown = f.render (c.scale, window);
        setPicturesForTesting (false);
        const auto anew = f.render (c.scale, window);
        setPicturesForTesting (true);
        const auto [largest, beyond] = difference (shown, anew, 3);
        EXPECT_LE (largest, 40);
        EXPECT_LE (beyond, shown.getWidth() * shown.getHeight() / 5000);
    }
    f.release();
}

TEST (RackViewPaint, FadedTilesLookAsAFadingBlendOfTheirPicture)
{
    // Cables over a coloured ground: tiles kept faded and laid down whole
    // against the same tiles laid down through the context's opacity.
    const auto cables = [] (juce::Graphics& t)
    {
        drawCable (t, { 30.0f, 40.0f }, { 330.0f, 160.0f }, cableColour (2), CableLayer::monoThickness, 1.0f, 1.0f);
        drawCable (t, { 300.0f, 30.0f }, { 60.0f, 150.0f }, cableColour (6), CableLayer::polyThickness, 1.0f, 0.6f);
        return true;
    };
    for (float scale : { 1.0f, 2.0f })
        for (float opacity : { 0.9f, 0.3f })
        {
            SCOPED_TRACE (juce::String (scale) + " at " + juce::String (opacity));
            TiledImageCache plain (64u << 20, TiledImageCache::Pixels::transparent, 128);
            const auto blended = renderOffscreen (360, 240, scale, [&] (juce::Graphics& g)
            {
                g.setOpacity (opacity);
                plain.draw (g, { 360, 240 }, cables);
            }, juce::Colours::darkslategrey);

            TiledImageCache faded (64u << 20, TiledImageCache::Pixels::transparent, 128);
            faded.setOpacity (opacity);
            const auto kept = renderOffscreen (360, 240, scale, [&] (juce::Graphics& g)
            {
                faded.draw (g, { 360, 240 }, cables);
            }, juce::Colours::darkslategrey);
            // The framework blends a run's first pixel a level apart from
            // the rest of it; the tiles match the rest exactly.
            const auto [largest, differing] = difference (blended, kept, 0);
            EXPECT_LE (largest, 1);
            EXPECT_LT (differing, blended.getWidth() * blended.getHeight() / 100);

            // Another opacity renders them again; the same one does not.
            const int rendered = faded.tilesRendered();
            faded.setOpacity (opacity);
            renderOffscreen (360, 240, scale, [&] (juce::Graphics& g) { faded.draw (g, { 360, 240 }, cables); });
            EXPECT_EQ (faded.tilesRendered(), rendered);
            faded.setOpacity (1.0f);
            const auto full = renderOffscreen (360, 240, scale, [&] (juce::Graphics& g) { faded.draw (g, { 360, 240 }, cables); },
                                               juce::Colours::darkslategrey);
            EXPECT_GT (faded.tilesRendered(), rendered);
            EXPECT_GT (difference (full, kept, 0).second, 1000);
        }
}

TEST (RackViewPaint, TilesDrawnOnTheWorkersAreTheOnesDrawnHere)
{
    // The same pictures whether the missing tiles are drawn one after the
    // other here or side by side on the workers, first a corner's worth
    // (one tile: drawn here) and then the rest, or rendered ahead on the
    // workers alone (the top half, the rest drawn aside when it is drawn).
    const auto compare = [] (TiledImageCache::Pixels pixels, int w, int h, float scale, float opacity,
                             const TiledImageCache::Painter& whole, const TiledImageCache::Painter& aside,
                             const TiledImageCache::Painter& finish)
    {
        TiledImageCache here (64u << 20, pixels, 128), beside (64u << 20, pixels, 128), ahead (64u << 20, pixels, 128);
        here.setOpacity (opacity);
        beside.setOpacity (opacity);
        ahead.setOpacity (opacity);
        const auto drawnHere = renderOffscreen (w, h, scale, [&] (juce::Graphics& g) { here.draw (g, { w, h }, whole); },
                                                juce::Colours::darkslategrey);
        renderOffscreen (w, h, scale, [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (0, 0, 20, 20);
            beside.drawAside (g, { w, h }, aside, finish);
        });
        const auto drawnBeside = renderOffscreen (w, h, scale, [&] (juce::Graphics& g) { beside.drawAside (g, { w, h }, aside, finish); },
                                                  juce::Colours::darkslategrey);
        ahead.renderAhead ({ w, h }, scale, { 0, 0, w, h / 2 }, aside, finish != nullptr);
        const auto drawnAhead = renderOffscreen (w, h, scale, [&] (juce::Graphics& g) { ahead.drawAside (g, { w, h }, aside, finish); },
                                                 juce::Colours::darkslategrey);
        for (const auto* cache : { &beside, &ahead })
        {
            SCOPED_TRACE (cache == &ahead ? "rendered ahead" : "drawn aside");
            EXPECT_EQ (difference (drawnHere, cache == &ahead ? drawnAhead : drawnBeside, 0).second, 0);
            EXPECT_EQ (cache->tilesRendered(), here.tilesRendered());
            EXPECT_EQ (cache->tilesHeld(), here.tilesHeld());
            EXPECT_EQ (cache->bytesHeld(), here.bytesHeld());
        }
        EXPECT_GT (here.tilesRendered(), 4);
    };

    const auto cables = [] (juce::Graphics& t)
    {
        const auto clip = t.getClipBounds().toFloat();
        bool drawn = false;
        for (const auto& [a, b, colour] : { std::tuple { juce::Point { 30.0f, 40.0f }, juce::Point { 330.0f, 160.0f }, 2 },
                                            std::tuple { juce::Point { 300.0f, 30.0f }, juce::Point { 60.0f, 150.0f }, 6 } })
            if (cableReach (cablePath (a, b, 1.0f), CableLayer::monoThickness).intersects (clip))
            {
                drawCable (t, a, b, cableColour (colour), CableLayer::monoThickness, 1.0f, 1.0f);
                drawn = true;
            }
        return drawn;
    };
    for (float scale : { 1.0f, 1.25f, 2.0f })
        for (float opacity : { 1.0f, 0.7f })
        {
            SCOPED_TRACE ("cables at " + juce::String (scale) + ", " + juce::String (opacity));
            compare (TiledImageCache::Pixels::transparent, 360, 240, scale, opacity, cables, cables, {});
        }

    // The case, its labels drawn here over the tiles drawn beside.
    RackFixture fixture;
    fixture.loadStarterPatch();
    const auto shape = fixture.view->caseShape();
    const auto w = fixture.view->getWidth(), h = fixture.view->getHeight();
    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("case at " + juce::String (scale));
        prepareTextures (1.0f);
        prepareTextures (scale);
        fixture.render (scale);   // both cheeks kept
        compare (TiledImageCache::Pixels::opaque, w, h, scale, 1.0f,
                 [&] (juce::Graphics& t) { fixture.view->paintRack (t); return true; },
                 [&] (juce::Graphics& t) { RackView::paintCase (t, shape); return true; },
                 [&] (juce::Graphics& t) { RackView::paintCaseLabels (t, shape); return true; });
    }
}

TEST (RackViewPaint, TilesRenderedAheadForAnotherDrawAreNotShown)
{
    // Tiles rendered ahead are taken only by a draw at their scale and of
    // their plan (with or without a finish over them), and a change of the
    // picture meanwhile forgets them; any other draw renders its own.
    const auto fill = [] (juce::Colour colour)
    {
        return [colour] (juce::Graphics& t) { t.fillAll (colour); return true; };
    };
    const auto mark = [] (juce::Graphics& t) { t.setColour (juce::Colours::blue); t.fillRect (0, 0, 10, 10); return true; };
    struct Case
    {
        const char* name;
        float aheadScale, drawScale;
        bool aheadWithFinish, drawWithFinish, clearedBetween;
    };
    const Case cases[] {
        { "same scale and plan", 2.0f, 2.0f, false, false, false },
        { "another scale", 1.0f, 2.0f, false, false, false },
        { "a finish to come", 2.0f, 2.0f, false, true, false },
        { "a finish that does not come", 2.0f, 2.0f, true, false, false },
        { "cleared meanwhile", 2.0f, 2.0f, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TiledImageCache cache (64u << 20, TiledImageCache::Pixels::opaque, 64);
        const bool taken = c.aheadScale == c.drawScale && c.aheadWithFinish == c.drawWithFinish && ! c.clearedBetween;
        // What is rendered ahead is red; a draw that renders its own is green.
        cache.renderAhead ({ 100, 80 }, c.aheadScale, { 0, 0, 100, 80 }, fill (juce::Colours::red), c.aheadWithFinish);
        if (c.clearedBetween)
            cache.clear();
        const auto shown = renderOffscreen (100, 80, c.drawScale, [&] (juce::Graphics& g)
        {
            cache.drawAside (g, { 100, 80 }, fill (juce::Colours::green), c.drawWithFinish ? TiledImageCache::Painter (mark) : nullptr);
        });
        const auto expected = taken ? juce::Colours::red : juce::Colours::green;
        EXPECT_EQ (shown.getPixelAt (shown.getWidth() - 2, shown.getHeight() - 2), expected);
        if (c.drawWithFinish)
        {
            EXPECT_EQ (shown.getPixelAt (2, 2), juce::Colours::blue);
        }
    }
}

TEST (RackViewPaint, TilesRenderedAheadForAPaintWhoseClipMissesTheCaseAreKeptByIt)
{
    // At a new display scale, a few pixels in two panels in two rows: the
    // case's tiles are rendered ahead for the clip's bounds, which reach
    // the case round the panels (the first bus board's label too), while
    // the clip itself does not. The paint keeps them before it ends,
    // labels and all: none is left rendering after it, and they show the
    // case as a whole paint of a new view does.
    const auto place = [] (RackFixture& f)
    {
        f.add ("vco", 0, 20);
        f.add ("vca", 1, 0);
    };
    RackFixture f;
    place (f);
    f.render (1.0f);
    const auto& cache = f.view->getBackgroundCache();
    const int before = cache.tilesRendered();
    juce::RectangleList<int> clip;
    for (const char* type : { "vco", "vca" })
    {
        const auto bounds = f.panel (type).getBounds();
        clip.add ({ bounds.getCentreX() - 3, bounds.getY() + 260, 6, 6 });
    }
    renderOffscreen (f.view->getWidth(), f.view->getHeight(), 2.0f, [&] (juce::Graphics& g)
    {
        if (g.reduceClipRegion (clip))
            f.view->paintEntireComponent (g, true);
    });
    EXPECT_FALSE (cache.rendersAhead());
    EXPECT_GT (cache.tilesRendered(), before);

    const auto shown = f.render (2.0f);
    RackFixture fresh;
    place (fresh);
    EXPECT_EQ (differingPixels (shown, fresh.render (2.0f)), 0);
}

TEST (RackViewPaint, CablesDrawnInBandsOnTheWorkersAreOneImageDrawnHere)
{
    // The moving cables' layer: drawn in bands of 16 rows, side by side,
    // against one band drawn here, laid down over a coloured ground; then
    // moved, so that each band keeps nothing of the first picture. Cables
    // cross the bands' edges everywhere, plugs included.
    struct Cable { juce::Point<float> a, b; int colour; float thickness; };
    const auto paintAll = [] (const std::vector<Cable>& cables, float scale)
    {
        return [cables, scale] (juce::Graphics& g, juce::Rectangle<int> band)
        {
            for (const auto& c : cables)
                if ((cableReach (cablePath (c.a, c.b, 1.0f), c.thickness) * scale).getSmallestIntegerContainer().intersects (band))
                    drawCable (g, c.a, c.b, cableColour (c.colour), c.thickness, 1.0f, 1.0f);
        };
    };
    const auto blocksOf = [] (const std::vector<Cable>& cables, float scale)
    {
        juce::RectangleList<int> cover;
        for (const auto& c : cables)
            for (const auto& r : cableCover (cablePath (c.a, c.b, 1.0f), c.thickness))
                cover.addWithoutMerging ((r.toFloat() * scale).getSmallestIntegerContainer());
        return coarseRegion (cover, 16, std::numeric_limits<int>::max());
    };
    std::vector<Cable> first { { { 30.0f, 40.0f }, { 330.0f, 160.0f }, 2, CableLayer::monoThickness },
                                     { { 300.0f, 30.0f }, { 60.0f, 150.0f }, 6, CableLayer::polyThickness },
                                     { { 180.0f, 20.0f }, { 190.0f, 200.0f }, 0, CableLayer::monoThickness } };
    // Far from the origin, so that the layer's rectangle is too.
    std::vector<Cable> moved = first;
    for (auto& c : moved)
        c.b += { 7.0f, 13.0f };
    for (auto* cables : { &first, &moved })
        for (auto& c : *cables)
        {
            c.a += { 150.0f, 140.0f };
            c.b += { 150.0f, 140.0f };
        }

    for (float scale : { 1.0f, 1.25f, 2.0f })
    {
        SCOPED_TRACE (scale);
        BandedLayer bands (16), one (1 << 20);
        for (const auto* cables : std::initializer_list<const std::vector<Cable>*> { &first, &moved })
        {
            const auto blocks = blocksOf (*cables, scale);
            const auto area = blocks.getBounds();
            const auto laid = [&] (BandedLayer& layer)
            {
                layer.render (area, scale, 0.8f, blocks, paintAll (*cables, scale));
                return renderOffscreen (560, 480, scale, [&] (juce::Graphics& g)
                {
                    layer.draw (g, { 0, 0, juce::roundToInt (560 * scale), juce::roundToInt (480 * scale) });
                }, juce::Colours::darkslategrey);
            };
            const auto inBands = laid (bands), inOne = laid (one);
            // A band's own origin moves the curves by whole device pixels,
            // which rounds a few smoothed edge pixels a level apart; a band
            // drawn without a cable, cleared wrongly or laid down in the
            // wrong place differs by far more, over far more pixels.
            const auto [largest, differing] = difference (inBands, inOne, 0);
            EXPECT_LE (largest, 1);
            EXPECT_LE (differing, inOne.getWidth() * inOne.getHeight() / 5000);
            // The cables are there at all.
            EXPECT_GT (difference (inOne, renderOffscreen (560, 480, scale, [] (juce::Graphics&) {}, juce::Colours::darkslategrey), 0).second,
                       2000);
        }
    }
}
