#include "ui/rack/Drawing.h"
#include "ui/rack/DrawingResources.h"
#include "ui/rack/RenderWorkers.h"
#include "engine/ModuleRegistry.h"

#include "support/GlyphCoverage.h"
#include "support/Offscreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace ovn;
using namespace ovn::test;

//==============================================================================
TEST (DrawingFont, IsTheEmbeddedBoldFaceAtTheAskedHeight)
{
    const auto font = uiFont (13.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    EXPECT_EQ (font.getTypefaceName(), "Inter");
    EXPECT_TRUE (font.isBold());

    // Popup menus draw section headers with boldened(): a bold face must
    // stay itself instead of being looked up among the system's fonts.
    EXPECT_EQ (font.boldened().getTypefacePtr(), font.getTypefacePtr());
    EXPECT_EQ (uiFont (6.0f).withExtraKerningFactor (0.2f).getTypefacePtr(), font.getTypefacePtr());
    EXPECT_GT (font.getStringWidthFloat ("ORVANE"), 40.0f);
}

TEST (DrawingFont, GlyphCheckFindsCharactersTheFaceLacks)
{
    EXPECT_EQ (charactersWithoutGlyph (juce::String::fromUTF8 ("A\xe4\xb8\xad" "B")), juce::String::fromUTF8 ("\xe4\xb8\xad"));
    EXPECT_EQ (charactersWithoutGlyph (juce::String::charToString (0xFDD1) + "x"), juce::String::charToString (0xFDD1));
    EXPECT_TRUE (charactersWithoutGlyph ("Basic Polysynth 0123456789 %&/+-.,:()[]").isEmpty());
}

TEST (DrawingFont, CoversTheSymbolsTheInterfaceUses)
{
    // Arrows, middle dot, en and em dash, star, multiplication and minus sign.
    const juce::String symbols = juce::String::fromUTF8 ("\xe2\x86\x92 \xe2\x86\x90 \xc2\xb7 \xe2\x80\x93 \xe2\x80\x94 "
                                                         "\xe2\x98\x85 \xc3\x97 \xe2\x88\x92");
    EXPECT_EQ (charactersWithoutGlyph (symbols), "");
}

TEST (DrawingFont, CoversEveryTextOfTheModuleDescriptors)
{
    juce::String all;
    for (const auto* info : allModuleInfos())
    {
        all << info->shortName << info->title << info->category;
        for (const auto& p : info->params)
            all << p.label << p.choices.joinIntoString ("") << p.menuLabels.joinIntoString ("")
                << formatParamValue (p, p.range.start) << formatParamValue (p, p.range.end);
        for (const auto& d : info->dice)
            all << d.label << d.menuLabels.joinIntoString ("");
        for (const auto* jacks : { &info->inputs, &info->outputs })
            for (const auto& j : *jacks)
                all << j.label;
    }
    for (int i = 0; i < cableColourCount; ++i)
        all << cableColourName (i);
    EXPECT_EQ (charactersWithoutGlyph (all), "");
}

//==============================================================================
// Shortening keeps a text within its width and says so with "...": only
// where it was cut, or always when asked to cut.
TEST (DrawingText, ShortenedTextEndsInAnEllipsisWithinItsWidth)
{
    const auto font = uiFont (15.0f);
    const juce::String text ("Berlin School");
    const float whole = font.getStringWidthFloat (text), dots = font.getStringWidthFloat ("...");

    // What each gives: the whole text, a start with "...", "..." alone, or nothing.
    struct Case { float width; const char* shortened; const char* forced; };
    const Case cases[] {
        { whole + 5.0f, "whole", "start..." },
        { whole - 1.0f, "start...", "start..." },
        { dots + 1.0f, "...", "..." },
        { dots - 1.0f, "", "" },
    };
    const auto kind = [&text] (const juce::String& s) -> juce::String
    {
        if (s == text)
            return "whole";
        if (s.isEmpty() || s == "...")
            return s;
        return s.endsWith ("...") && text.startsWith (s.dropLastCharacters (3)) ? "start..." : "other: " + s;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto shortened = shortenedToFit (text, font, c.width);
        const auto forced = cutWithEllipsis (text, font, c.width);
        EXPECT_EQ (kind (shortened), juce::String (c.shortened));
        EXPECT_EQ (kind (forced), juce::String (c.forced));
        EXPECT_LE (font.getStringWidthFloat (shortened), c.width);
        EXPECT_LE (font.getStringWidthFloat (forced), c.width);
    }
}

TEST (DrawingTextures, AreTheSameOnEveryRun)
{
    const auto& grain = grainTexture();
    const auto& panel = panelTexture();
    ASSERT_EQ (grain.getBounds(), juce::Rectangle<int> (0, 0, 512, 128));
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 256, 256));

    EXPECT_EQ (imageHash (makeGrainTexture()), imageHash (grain));
    EXPECT_EQ (imageHash (makePanelTexture()), imageHash (panel));

    // Recorded from the fixed seeds: a change of seed or formula shows here.
    EXPECT_EQ (imageHash (grain), 0x55cd870bb500d926ull);
    EXPECT_EQ (imageHash (panel), 0xa3396eb2a0cc34f7ull);
}

TEST (DrawingTextures, StayWithinTheirAlphaLimits)
{
    struct Case { const juce::Image* image; int maxAlpha; };
    for (auto c : { Case { &grainTexture(), 51 }, Case { &panelTexture(), 21 } })
    {
        int highest = 0, lit = 0;
        for (int y = 0; y < c.image->getHeight(); ++y)
            for (int x = 0; x < c.image->getWidth(); ++x)
            {
                const auto p = c.image->getPixelAt (x, y);
                highest = std::max (highest, (int) p.getAlpha());
                lit += p.getAlpha() > 0 && p.getRed() == 255 ? 1 : 0;
            }
        EXPECT_LE (highest, c.maxAlpha);
        EXPECT_GT (highest, c.maxAlpha / 2);
        EXPECT_GT (lit, c.image->getWidth() * c.image->getHeight() / 5);   // white and black specks both
    }
}

TEST (DrawingTextures, FillOnlyInsideThePath)
{
    juce::Path disc;
    disc.addEllipse (10.0f, 10.0f, 40.0f, 40.0f);
    const auto image = renderOffscreen (60, 60, 1.0f, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::grey);
        fillWithTexture (g, disc, grainTexture(), 1.0f);
    });
    EXPECT_TRUE (pixelNear (image, 2, 2, juce::Colours::grey, 0));
    EXPECT_TRUE (pixelNear (image, 56, 30, juce::Colours::grey, 0));

    int changed = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
        {
            EXPECT_TRUE (pixelNear (image, (float) x, (float) y, juce::Colours::grey, 55));
            changed += image.getPixelAt (x, y) != juce::Colours::grey ? 1 : 0;
        }
    EXPECT_GT (changed, 200);
}

//==============================================================================
TEST (DrawingImageCache, RendersOncePerNameAndScale)
{
    clearImageCache();
    int painted = 0;
    const ImagePainter painter = [&] (juce::Graphics& g, juce::Point<float> centre)
    {
        ++painted;
        g.setColour (juce::Colours::red);
        g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre));
    };

    const auto a = cachedImage ("jack", 27.0f, 1.25f, painter);
    EXPECT_EQ (a.getWidth(), 34);           // 27 x 1.25 = 33.75
    EXPECT_EQ (a.getHeight(), 34);
    EXPECT_TRUE (pixelNear (a, 17, 17, juce::Colours::red, 0));
    EXPECT_EQ (a.getPixelAt (1, 1).getAlpha(), 0);

    const auto again = cachedImage ("jack", 27.0f, 1.25f, painter);
    EXPECT_TRUE (again == a);
    EXPECT_EQ (painted, 1);

    const auto doubled = cachedImage ("jack", 27.0f, 2.0f, painter);
    EXPECT_EQ (doubled.getWidth(), 54);
    EXPECT_EQ (painted, 2);

    EXPECT_EQ (cachedImage ("nothing", 0.0f, 2.0f, painter).getWidth(), 1);
}

TEST (DrawingImageCache, ClearingTheScaledCachesForgetsEveryScaleButNotTheTextures)
{
    int painted = 0;
    const ImagePainter painter = [&] (juce::Graphics&, juce::Point<float>) { ++painted; };
    const juce::Rectangle<float> cheek { 0.0f, 0.0f, 33.0f, 120.0f };
    const auto* grain = grainTexture().getPixelData();
    cachedImage ("scaled", 20.0f, 2.0f, painter);
    keepRackFrame (cheek, true, renderRackFrame (cheek, true));
    prepareTextures (2.0f);

    clearScaledCaches();
    EXPECT_FALSE (hasRackFrame (cheek, true));
    EXPECT_TRUE (DrawingResources::getInstance()->scaledTextures.empty());
    EXPECT_EQ (grainTexture().getPixelData(), grain);
    cachedImage ("scaled", 20.0f, 2.0f, painter);
    EXPECT_EQ (painted, 2);
}

TEST (RenderWorkers, StartedWorkRunsEveryJobOnceAndIsDoneWhenWaitedFor)
{
    for (int count : { 0, 1, 7, 64 })
    {
        SCOPED_TRACE (count);
        const auto runs = std::make_unique<std::atomic<int>[]> ((size_t) juce::jmax (1, count));
        {
            ParallelWork work (count, [&runs] (int i) { ++runs[(size_t) i]; });
            work.wait();
            work.wait();   // a second wait finds it done
            for (int i = 0; i < count; ++i)
                EXPECT_EQ (runs[(size_t) i].load(), 1) << i;
        }
    }

    // Never waited for: the work is done before it goes.
    std::atomic<int> done { 0 };
    {
        ParallelWork work (32, [&done] (int) { ++done; });
    }
    EXPECT_EQ (done.load(), 32);
}

TEST (DrawingImageCache, EmptiesWhenA65thKeyArrives)
{
    clearImageCache();
    int painted = 0;
    const ImagePainter painter = [&] (juce::Graphics&, juce::Point<float>) { ++painted; };
    for (int i = 0; i < 64; ++i)
        cachedImage ("entry" + juce::String (i), 4.0f, 1.0f, painter);
    ASSERT_EQ (painted, 64);

    cachedImage ("entry0", 4.0f, 1.0f, painter);     // full, but already there: kept
    EXPECT_EQ (painted, 64);

    cachedImage ("entry64", 4.0f, 1.0f, painter);    // the 65th key empties the cache
    EXPECT_EQ (painted, 65);
    cachedImage ("entry0", 4.0f, 1.0f, painter);
    EXPECT_EQ (painted, 66);
    cachedImage ("entry64", 4.0f, 1.0f, painter);
    EXPECT_EQ (painted, 66);
}

TEST (DrawingImageCache, DrawsCentredAtItsLogicalSize)
{
    const auto square = cachedImage ("test-square", 20.0f, 2.0f, [] (juce::Graphics& g, juce::Point<float>)
    {
        g.fillAll (juce::Colours::blue);
    });
    const auto image = renderOffscreen (100, 100, 2.0f, [&] (juce::Graphics& g)
    {
        drawCachedImage (g, square, { 50.0f, 40.0f }, 20.0f, 2.0f);
    });
    EXPECT_TRUE (pixelNear (image, 40.5f, 30.5f, juce::Colours::blue, 0, 2.0f));
    EXPECT_TRUE (pixelNear (image, 59.5f, 49.5f, juce::Colours::blue, 0, 2.0f));
    EXPECT_EQ (pixelAt (image, 39.5f, 40.0f, 2.0f).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, 60.5f, 40.0f, 2.0f).getAlpha(), 0);
}

TEST (DrawingImageCache, LandsOnWholePixelsAtAFractionalCentre)
{
    const auto square = cachedImage ("test-square-2", 20.0f, 2.0f, [] (juce::Graphics& g, juce::Point<float>)
    {
        g.fillAll (juce::Colours::blue);
    });
    const auto image = renderOffscreen (100, 100, 2.0f, [&] (juce::Graphics& g)
    {
        drawCachedImage (g, square, { 50.3f, 40.3f }, 20.0f, 2.0f);
    });

    // Sharp edges: every pixel is either the image's or untouched, and the
    // square keeps its 40 x 40 device pixels within half a pixel of its place.
    int covered = 0, minX = 1000, minY = 1000;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = image.getPixelAt (x, y).getAlpha();
            ASSERT_TRUE (alpha == 0 || alpha == 255) << x << ", " << y;
            if (alpha == 255)
            {
                ++covered;
                minX = std::min (minX, x);
                minY = std::min (minY, y);
            }
        }
    EXPECT_EQ (covered, 40 * 40);
    EXPECT_NEAR (minX, 80.6, 0.5);
    EXPECT_NEAR (minY, 60.6, 0.5);
}

TEST (DrawingResources, GoWithTheFrameworkAndComeBack)
{
    // A plug-in host unloading the plug-in shuts the framework down: the
    // kit's typeface, textures and caches must go with it, and a later
    // instance must find them again.
    const float width = uiFont (20.0f).getStringWidthFloat ("Orvane");
    const auto grainHash = imageHash (grainTexture());
    ASSERT_NE (DrawingResources::getInstanceWithoutCreating(), nullptr);

    juce::DeletedAtShutdown::deleteAll();
    EXPECT_EQ (DrawingResources::getInstanceWithoutCreating(), nullptr);

    EXPECT_FLOAT_EQ (uiFont (20.0f).getStringWidthFloat ("Orvane"), width);
    EXPECT_EQ (imageHash (grainTexture()), grainHash);
}

//==============================================================================
namespace
{
    struct Cubic
    {
        juce::Point<float> start, c1, c2, end;
    };

    Cubic cubicOf (const juce::Path& path)
    {
        Cubic c;
        juce::Path::Iterator it (path);
        while (it.next())
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
                c.start = { it.x1, it.y1 };
            else if (it.elementType == juce::Path::Iterator::cubicTo)
            {
                c.c1 = { it.x1, it.y1 };
                c.c2 = { it.x2, it.y2 };
                c.end = { it.x3, it.y3 };
            }
        }
        return c;
    }

    float lowestPoint (const juce::Path& path)
    {
        float lowest = -1.0e9f;
        for (juce::PathFlatteningIterator it (path, {}, 0.01f); it.next();)
            lowest = std::max ({ lowest, it.y1, it.y2 });
        return lowest;
    }
}

TEST (DrawingCables, SagWithLengthAndSlack)
{
    struct Case { juce::Point<float> a, b; float slack, sag; };
    const Case cases[] {
        { { 0.0f, 0.0f }, { 100.0f, 0.0f }, 1.0f, 56.0f },     // 100 x 0.32 + 24
        { { 0.0f, 0.0f }, { 400.0f, 0.0f }, 1.0f, 152.0f },    // longer cables hang lower
        { { 0.0f, 0.0f }, { 100.0f, 0.0f }, 0.5f, 28.0f },
        { { 10.0f, 20.0f }, { 70.0f, 100.0f }, 1.0f, 56.0f },  // length 100 on a slant
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.b.toString() + " slack " + juce::String (c.slack));
        const auto cubic = cubicOf (cablePath (c.a, c.b, c.slack));
        EXPECT_EQ (cubic.start, c.a);
        EXPECT_EQ (cubic.end, c.b);
        const auto along = [&] (float t) { return c.a + (c.b - c.a) * t; };
        EXPECT_NEAR (cubic.c1.x, along (0.22f).x, 1e-3f);
        EXPECT_NEAR (cubic.c1.y, along (0.22f).y + c.sag, 1e-3f);
        EXPECT_NEAR (cubic.c2.x, along (0.78f).x, 1e-3f);
        EXPECT_NEAR (cubic.c2.y, along (0.78f).y + c.sag, 1e-3f);
    }

    // Both control points 56 px down: the curve's lowest point is 3/4 of that.
    EXPECT_NEAR (lowestPoint (cablePath ({ 0, 0 }, { 100, 0 }, 1.0f)), 42.0f, 0.05f);
    EXPECT_NEAR (lowestPoint (cablePath ({ 0, 0 }, { 100, 0 }, 0.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR (lowestPoint (cablePath ({ 0, 50 }, { 0, 150 }, 0.0f)), 150.0f, 1e-4f);
}

// What a view needs to show a cable whole: the lowest painted pixel, shadows
// and plugs included, lies just above cableBottom.
TEST (DrawingCables, TheBottomIsTheLowestPaintedPixel)
{
    struct Case { juce::Point<float> a, b; float slack, thickness; };
    const Case cases[] {
        { { 20.0f, 40.0f }, { 620.0f, 40.0f }, 1.0f, 7.5f },   // a long cable: its curve and shadow
        { { 20.0f, 40.0f }, { 620.0f, 40.0f }, 1.0f, 5.4f },
        { { 30.0f, 20.0f }, { 330.0f, 300.0f }, 0.6f, 7.5f },   // a slant
        { { 20.0f, 40.0f }, { 220.0f, 40.0f }, 0.0f, 7.5f },    // straight: the plugs' shadows
    };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (c.b.toString() + " slack " + juce::String (c.slack) + " at " + juce::String (scale));
            const float bottom = cableBottom (c.a, c.b, c.slack, c.thickness);
            const auto image = renderOffscreen (700, 800, scale, [&] (juce::Graphics& g)
            {
                drawCable (g, c.a, c.b, cableColour (0), c.thickness, 1.0f, c.slack);
            });
            int lowestRow = -1;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 0)
                    {
                        lowestRow = y;
                        break;
                    }
            const float painted = (float) (lowestRow + 1) / scale;
            EXPECT_LE (painted, bottom);
            EXPECT_GE (painted, bottom - 3.0f);
        }
}

// A repaint or a tile render along a cable's cover must reach every pixel
// the cable paints, shadows and plugs included, at any scale; yet away from
// the plugs the cover stays a band not much wider than the cable's shadow.
TEST (DrawingCables, TheCoverHoldsEveryPaintedPixel)
{
    struct Case { juce::Point<float> a, b; float slack, thickness; };
    const Case cases[] {
        { { 40.0f, 40.0f }, { 640.0f, 40.0f }, 1.0f, 7.5f },    // long and hanging low
        { { 40.0f, 60.0f }, { 600.0f, 300.0f }, 1.0f, 5.4f },   // a slant
        { { 620.0f, 30.0f }, { 60.0f, 200.0f }, 0.6f, 7.5f },   // right to left
        { { 300.0f, 40.0f }, { 310.0f, 420.0f }, 1.0f, 5.4f },  // nearly upright
        { { 60.0f, 100.0f }, { 500.0f, 100.0f }, 0.0f, 12.0f }, // straight and level, thick
        { { 200.0f, 200.0f }, { 203.0f, 202.0f }, 1.0f, 5.4f }, // both plugs on one spot
    };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 1.25f, 2.0f })
        {
            SCOPED_TRACE (c.a.toString() + " to " + c.b.toString() + " at " + juce::String (scale));
            const auto cover = cableCover (cablePath (c.a, c.b, c.slack), c.thickness);
            const auto image = renderOffscreen (700, 700, scale, [&] (juce::Graphics& g)
            {
                drawCable (g, c.a, c.b, cableColour (1), c.thickness, 1.0f, c.slack);
            });
            juce::RectangleList<int> device;
            for (const auto& r : cover)
                device.add ((r.toFloat() * scale).getSmallestIntegerContainer());
            int outside = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 0 && ! device.containsPoint (juce::Point<int> (x, y)))
                        ++outside;
            EXPECT_EQ (outside, 0);
        }

    // Halfway along a long cable the cover spans the cable and its shadow,
    // not a plug's width on either side.
    const juce::Point<float> a { 40.0f, 40.0f }, b { 640.0f, 40.0f };
    const auto path = cablePath (a, b, 1.0f);
    const auto middle = path.getPointAlongPath (path.getLength() / 2.0f);
    const auto cover = cableCover (path, 7.5f);
    int span = 0;
    for (int y = (int) middle.y - 40; y < (int) middle.y + 40; ++y)
        span += cover.containsPoint (juce::Point<int> ((int) middle.x, y)) ? 1 : 0;
    EXPECT_GE (span, 7.5f + 9.6f);
    EXPECT_LE (span, 7.5f + 9.6f + 16.0f);
}

TEST (DrawingCables, BelowFullOpacityTheCableFadesAsOneObject)
{
    // A straight cable over white: the body row is the body colour; a faded
    // cable is that colour blended once with the white, so neither its dark
    // edge nor its shadows show through the body.
    const auto colour = cableColour (2);
    const auto render = [&] (float opacity)
    {
        return renderOffscreen (200, 100, 1.0f, [&] (juce::Graphics& g)
        {
            drawCable (g, { 20.0f, 50.0f }, { 180.0f, 50.0f }, colour, 10.0f, opacity, 0.0f);
        }, juce::Colours::white);
    };
    EXPECT_TRUE (pixelNear (render (1.0f), 100, 51, colour, 0));
    EXPECT_TRUE (pixelNear (render (0.9f), 100, 51, juce::Colours::white.interpolatedWith (colour, 0.9f), 3));

    // The plugs sit on both ends, their glint above the caps' centres.
    const auto image = render (1.0f);
    for (float x : { 20.0f, 180.0f })
    {
        EXPECT_GT (luminance (pixelAt (image, x - 2.0f, 46.5f)), luminance (colour));
        EXPECT_TRUE (pixelNear (image, x, 36.0f, juce::Colours::white, 0));   // above the plug: nothing
    }
}

TEST (DrawingCables, TheFadeLayerLosesNothingOfTheCable)
{
    // Just below full opacity the cable goes through its layer, whose clip is
    // cut to the cable's reach: shadows, edges and plugs must all survive it.
    struct Case { juce::Point<float> a, b; float thickness, slack; };
    const Case cases[] { { { 30, 30 }, { 370, 60 }, 7.5f, 1.0f }, { { 200, 20 }, { 210, 30 }, 5.4f, 1.0f },
                         { { 40, 150 }, { 360, 150 }, 12.0f, 0.0f }, { { 350, 40 }, { 60, 120 }, 5.4f, 0.6f } };
    for (const auto& c : cases)
    {
        const auto render = [&] (float opacity)
        {
            return renderOffscreen (400, 300, 1.0f, [&] (juce::Graphics& g)
            {
                drawCable (g, c.a, c.b, cableColour (3), c.thickness, opacity, c.slack);
            }, juce::Colours::white);
        };
        const auto whole = render (1.0f), layered = render (0.998f);
        int worst = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                worst = std::max (worst, channelDistance (whole.getPixelAt (x, y), layered.getPixelAt (x, y)));
        EXPECT_LE (worst, 2) << c.a.toString() << " to " << c.b.toString();
    }
}

// Cable pictures are kept as tiles and repainted in bands, each drawn with
// its own clip: pieces that end anywhere in a plug, its shadow or the curve
// must add up to the cable drawn at once (within the level or so the
// framework's gradients round apart where a clip ends in them).
TEST (DrawingCables, DrawnInClippedPiecesItIsTheCableDrawnWhole)
{
    struct Case { juce::Point<float> a, b; float slack; int piece; };
    const Case cases[] { { { 30, 40 }, { 370, 40 }, 1.0f, 7 }, { { 50, 30 }, { 330, 250 }, 0.6f, 13 },
                         { { 200, 120 }, { 215, 131 }, 1.0f, 5 }, { { 40, 200 }, { 360, 200 }, 0.0f, 24 } };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (c.a.toString() + " to " + c.b.toString() + " at " + juce::String (scale));
            const auto draw = [&] (juce::Graphics& g) { drawCable (g, c.a, c.b, cableColour (5), 7.5f, 1.0f, c.slack); };
            const auto whole = renderOffscreen (400, 300, scale, draw, juce::Colours::white);
            const auto pieces = renderOffscreen (400, 300, scale, [&] (juce::Graphics& g)
            {
                for (int y = 0; y < 300; y += c.piece)
                    for (int x = 0; x < 400; x += c.piece)
                    {
                        const juce::Graphics::ScopedSaveState state (g);
                        if (g.reduceClipRegion (x, y, c.piece, c.piece))
                            draw (g);
                    }
            }, juce::Colours::white);

            int worst = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                    worst = std::max (worst, channelDistance (whole.getPixelAt (x, y), pieces.getPixelAt (x, y)));
            EXPECT_LE (worst, 3);
        }
}

TEST (DrawingCables, PaletteIndicesAreClamped)
{
    struct Case { int index; const char* name; juce::uint32 argb; };
    const Case cases[] { { -3, "Amber", 0xFFFFB13B }, { 0, "Amber", 0xFFFFB13B }, { 2, "Blue", 0xFF3D9DF2 },
                         { 7, "White", 0xFFF2F0EA }, { 12, "White", 0xFFF2F0EA } };
    for (auto c : cases)
    {
        EXPECT_EQ (cableColourName (c.index), c.name);
        EXPECT_EQ (cableColour (c.index), juce::Colour (c.argb));
    }
}

//==============================================================================
// The rack's rows are filled with a top-to-bottom gradient in lines of one
// colour: it must be the gradient fill, edges, offsets and clips included.
TEST (DrawingGradients, TopToBottomIsTheGradientFill)
{
    struct Case { juce::Rectangle<float> area; float scale; juce::Point<int> offset; int piece; };
    const Case cases[] {
        { { 33.0f, 15.0f, 300.0f, 385.5f }, 1.0f, { 0, 0 }, 400 },    // a row at scale 1: its bottom edge is half a pixel
        { { 33.0f, 15.0f, 300.0f, 385.5f }, 2.0f, { 0, 0 }, 400 },
        { { 33.0f, 409.5f, 300.0f, 385.5f }, 2.0f, { -7, -390 }, 57 }, // the second row, moved, drawn in clipped pieces
        { { 10.3f, 7.7f, 120.2f, 200.4f }, 3.0f, { 3, 5 }, 33 },
        { { 10.3f, 7.7f, 120.2f, 200.4f }, 1.25f, { 0, 0 }, 400 },    // a fractional scale: the plain fill
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString() + " at " + juce::String (c.scale));
        const auto render = [&] (bool lines)
        {
            return renderOffscreen (340, 420, c.scale, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::translation ((float) c.offset.x, (float) c.offset.y));
                for (int y = -400; y < 820; y += c.piece)
                    for (int x = -400; x < 400; x += c.piece)
                    {
                        const juce::Graphics::ScopedSaveState state (g);
                        if (! g.reduceClipRegion (x, y, c.piece, c.piece))
                            continue;
                        if (lines)
                            fillTopToBottom (g, c.area, juce::Colour (0xFF070708), juce::Colour (0xFFE0F0A0));
                        else
                        {
                            g.setGradientFill ({ juce::Colour (0xFF070708), 0.0f, c.area.getY(),
                                                 juce::Colour (0xFFE0F0A0), 0.0f, c.area.getBottom(), false });
                            g.fillRect (c.area);
                        }
                    }
            }, juce::Colours::white);
        };
        const auto lines = render (true), plain = render (false);
        int worst = 0;
        for (int y = 0; y < plain.getHeight(); ++y)
            for (int x = 0; x < plain.getWidth(); ++x)
                worst = std::max (worst, channelDistance (lines.getPixelAt (x, y), plain.getPixelAt (x, y)));
        EXPECT_LE (worst, 1);
    }
}

//==============================================================================
namespace
{
    // Centres of the dark runs along a row: the mounting holes.
    std::vector<float> holeCentres (const juce::Image& image, int row, float scale)
    {
        std::vector<float> centres;
        int start = -1;
        for (int x = 0; x <= image.getWidth(); ++x)
        {
            const bool dark = x < image.getWidth() && channelDistance (image.getPixelAt (x, row), juce::Colour (0xFF0A0A0B)) <= 12;
            if (dark && start < 0)
                start = x;
            if (! dark && start >= 0)
            {
                centres.push_back ((float) (start + x) / 2.0f / scale);
                start = -1;
            }
        }
        return centres;
    }
}

TEST (DrawingRackCase, RailHolesSitAtTheHpPitch)
{
    constexpr float scale = 4.0f;
    const auto image = renderOffscreen (305, 20, scale, [] (juce::Graphics& g)
    {
        drawRackRails (g, { 0.0f, 0.0f, 304.8f, 19.2f }, 15.24f);
    });
    const auto holes = holeCentres (image, (int) (9.6f * scale), scale);
    ASSERT_EQ (holes.size(), 20u);
    for (size_t i = 0; i < holes.size(); ++i)
        EXPECT_NEAR (holes[i], 7.62f + 15.24f * (float) i, 0.3f);

    // Brushed metal above the slot, the slot itself dark and untextured.
    EXPECT_TRUE (pixelNear (image, 3.0f, 1.5f, juce::Colour (0xFFB3B5BA), 55, scale));
    EXPECT_TRUE (pixelNear (image, 3.0f, 6.0f, juce::Colour (0xFF1E1F22), 8, scale));
}

TEST (DrawingRackCase, ACheekDrawnInBandsIsTheCheekDrawnWhole)
{
    // Bands that end inside the strokes' joints, a last band of one row, a
    // band taller than the cheek and a rack's height at scale 1.
    struct Case { int w, h, bandRows; };
    const Case cases[] { { 33, 1712, cheekBandRows }, { 33, 1713, 128 }, { 20, 700, 7 }, { 33, 300, 1000 }, { 33, 1, 256 } };
    for (const auto& c : cases)
        for (bool left : { true, false })
        {
            SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + " in " + juce::String (c.bandRows) + (left ? " left" : " right"));
            const juce::Rectangle<float> area { 0.0f, 0.0f, (float) c.w, (float) c.h };
            const auto banded = renderRackFrame (area, left, c.bandRows), whole = renderRackFrame (area, left, c.h);
            ASSERT_EQ (banded.getBounds(), whole.getBounds());
            EXPECT_EQ (differingPixels (banded, whole), 0);
        }
}

TEST (DrawingRackCase, LeftAndRightCheeksDiffer)
{
    const auto render = [] (bool left)
    {
        return renderOffscreen (33, 300, 1.0f, [left] (juce::Graphics& g)
        {
            drawRackFrame (g, { 0.0f, 0.0f, 33.0f, 300.0f }, left);
        });
    };
    const auto left = render (true), right = render (false);
    const auto columnLight = [] (const juce::Image& image, int x)
    {
        float sum = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            sum += luminance (image.getPixelAt (x, y));
        return sum / (float) image.getHeight();
    };

    // Light on the outer edge, shade towards the rack.
    EXPECT_GT (columnLight (left, 0), columnLight (left, 32) + 20.0f);
    EXPECT_GT (columnLight (right, 32), columnLight (right, 0) + 20.0f);

    // Not a mirror image: each cheek has its own grain.
    float difference = 0.0f;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 33; ++x)
            difference += std::abs (luminance (left.getPixelAt (x, y)) - luminance (right.getPixelAt (32 - x, y)));
    EXPECT_GT (difference / (33.0f * 300.0f), 3.0f);

    // Drawn again from the cache: the same picture.
    EXPECT_EQ (imageHash (render (true)), imageHash (left));
}
