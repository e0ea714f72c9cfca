/*
 * Checks OvnLookAndFeel, UndoArrowButton and the logo by what they produce. Colour ids are
 * compared with fixed ARGB values, and fonts with the typeface of uiFont. Buttons, menus and
 * arrows are painted offscreen at scale 1, so component coordinates are pixel coordinates, and
 * then probed pixel by pixel against colours with a tolerance. TextButtonRig ties one button to
 * its own look-and-feel for a test and detaches it again before either is destroyed.
 */
#include "ui/editor/LookAndFeel.h"
#include "ui/rack/Drawing.h"

#include "support/Offscreen.h"

#include <gtest/gtest.h>

using namespace ovn::test;

namespace
{
    // The image takes the button's current size, so setSize must come first.
    juce::Image paintButton (juce::Button& button)
    {
        return renderOffscreen (button.getWidth(), button.getHeight(), 1.0f,
                                [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    }

    // The destructor body runs before the members are destroyed, so the button drops its pointer
    // to lookAndFeel while lookAndFeel still exists.
    struct TextButtonRig
    {
        OvnLookAndFeel lookAndFeel;
        juce::TextButton button { "SAVE" };

        explicit TextButtonRig (bool primary)
        {
            button.setLookAndFeel (&lookAndFeel);
            button.setSize (136, 30);
            // This property is the only thing that switches a button to the accent style tested
            // below.
            button.getProperties().set (OvnLookAndFeel::primaryProperty, primary);
        }

        ~TextButtonRig() { button.setLookAndFeel (nullptr); }
    };

    // The pixel of the text region farthest from the body colour: the text's own colour.
    juce::Colour textColour (const juce::Image& image, juce::Colour body)
    {
        // Starting from the body colour means a region with no differing pixel returns the body
        // itself. The region x 40 to 95, y 8 to 23 covers the centred label of a 136 × 30 button.
        juce::Colour best = body;
        for (int y = 8; y < 24; ++y)
            for (int x = 40; x < 96; ++x)
                if (channelDistance (image.getPixelAt (x, y), body) > channelDistance (best, body))
                    best = image.getPixelAt (x, y);
        return best;
    }
}

TEST (LookAndFeelColours, FollowTheInterfacePalette)
{
    OvnLookAndFeel lf;
    struct Case { int id; juce::uint32 argb; };
    // Each id must map to exactly this ARGB value; a failure prints the id in hex.
    const Case cases[] {
        { juce::PopupMenu::backgroundColourId, 0xFF17171A },      { juce::PopupMenu::textColourId, 0xFFECE6DA },
        { juce::PopupMenu::headerTextColourId, 0xFFFFA63D },      { juce::PopupMenu::highlightedBackgroundColourId, 0xD9FFA63D },
        { juce::PopupMenu::highlightedTextColourId, 0xFF000000 }, { juce::AlertWindow::backgroundColourId, 0xFF17171A },
        { juce::AlertWindow::textColourId, 0xFFECE6DA },          { juce::TextButton::textColourOffId, 0xFFECE6DA },
        { juce::TextButton::textColourOnId, 0xFF000000 },         { juce::ScrollBar::thumbColourId, 0xFF4A4A50 },
        { juce::ScrollBar::trackColourId, 0xFF121214 },
    };
    for (auto c : cases)
        EXPECT_EQ (lf.findColour (c.id), juce::Colour (c.argb)) << std::hex << c.id;
}

TEST (LookAndFeelFonts, AreTheInterfaceFont)
{
    OvnLookAndFeel lf;
    juce::TextButton button;
    // Comparing typeface pointers checks the face itself; the heights are compared separately, so
    // the size 10 here does not matter.
    const auto face = ovn::uiFont (10.0f).getTypefacePtr();
    struct Case { juce::Font font; float height; };
    const Case cases[] { { lf.getTextButtonFont (button, 50), 13.0f }, { lf.getPopupMenuFont(), 15.0f },
                         { lf.getAlertWindowTitleFont(), 18.0f },      { lf.getAlertWindowMessageFont(), 14.0f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefacePtr(), face);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
    }
    // Text-button letter spacing is checked at a second height, 20.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getExtraKerningFactor(), 0.08f);

    // Section headers are drawn boldened(): still the same face.
    EXPECT_EQ (lf.getPopupMenuFont().boldened().getTypefacePtr(), face);
}

TEST (LookAndFeelButtons, ArePillsWithAShadowBelow)
{
    TextButtonRig rig (false);
    const auto image = paintButton (rig.button);

    // 134 x 28 from (1, 1), corners of radius 14: the corner pixels stay clear.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (133, 2).getAlpha(), 0);
    // Row 0 lies above a body that starts at y = 1.
    EXPECT_EQ (image.getPixelAt (68, 0).getAlpha(), 0);

    // Body: FF2B2B30 lit at the top and shaded at the bottom.
    const auto top = pixelAt (image, 20, 3), bottom = pixelAt (image, 20, 27);
    EXPECT_GT (luminance (top), luminance (juce::Colour (0xFF2B2B30)));
    EXPECT_LT (luminance (bottom), luminance (juce::Colour (0xFF2B2B30)));

    // The shadow is the same pill 1.5 px lower: it shows only under the body.
    EXPECT_TRUE (colourNear (image.getPixelAt (68, 29), juce::Colours::black.withAlpha ((juce::uint8) 0x80), 12));
}

TEST (LookAndFeelButtons, PrimaryButtonsAreAccentWithDarkText)
{
    struct Case { bool primary; juce::Colour text; };
    // A primary button has an accent body with dark text, a plain button a dark body with light
    // text.
    for (auto c : { Case { true, juce::Colour (0xFF1A1206) }, Case { false, juce::Colour (0xFFECE6DA) } })
    {
        SCOPED_TRACE (c.primary);
        TextButtonRig rig (c.primary);
        const auto enabled = paintButton (rig.button);
        // Point (20, 15) lies left of the text region at mid height, so it shows only the body.
        const auto body = enabled.getPixelAt (20, 15);
        if (c.primary)
            EXPECT_TRUE (colourNear (body, juce::Colour (0xFFFFA63D), 40));
        else
            EXPECT_TRUE (colourNear (body, juce::Colour (0xFF2B2B30), 15));
        EXPECT_TRUE (colourNear (textColour (enabled, body), c.text, 12));

        // Disabled, hovered or not, the colours stay.
        rig.button.setEnabled (false);
        // The hashes must match exactly: disabling changes no pixel.
        EXPECT_EQ (imageHash (paintButton (rig.button)), imageHash (enabled));
    }
}

TEST (LookAndFeelMenus, HaveAnOutlinedDarkBackground)
{
    OvnLookAndFeel lf;
    // The centre must be the background colour with zero tolerance, and the four edge midpoints
    // the outline.
    const auto image = renderOffscreen (120, 60, 1.0f, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 120, 60); });
    EXPECT_TRUE (pixelNear (image, 60, 30, juce::Colour (0xFF17171A), 0));
    // The outline is the background moved 0x14/255, about 8 %, toward white.
    const auto outline = juce::Colour (0xFF17171A).interpolatedWith (juce::Colours::white, 0x14 / 255.0f);
    for (auto p : { juce::Point<float> (0, 30), juce::Point<float> (119, 30), juce::Point<float> (60, 0), juce::Point<float> (60, 59) })
        EXPECT_TRUE (pixelNear (image, p.x, p.y, outline, 2));
}

//==============================================================================
TEST (UndoArrowButton, IsNamedAfterItsDirection)
{
    EXPECT_EQ (UndoArrowButton (false).getName(), "Undo");
    EXPECT_EQ (UndoArrowButton (true).getName(), "Redo");
}

TEST (UndoArrowButton, RedoIsTheMirrorImageOfUndo)
{
    UndoArrowButton undo (false), redo (true);
    undo.setSize (32, 32);
    redo.setSize (32, 32);
    const auto u = paintButton (undo), r = paintButton (redo);

    // r = 6.6 about (16, 17.65): the shaft passes over the top at y = 11.05.
    EXPECT_TRUE (pixelNear (u, 15, 11, ovn::palette::ink, 25));

    int arrowPixels = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Mirrored about x = 16: column x of one is column 31 - x of the other.
            EXPECT_TRUE (colourNear (u.getPixelAt (x, y), r.getPixelAt (31 - x, y), 3)) << x << ", " << y;
            // Counting bright pixels keeps a blank image from passing the mirror check.
            arrowPixels += luminance (u.getPixelAt (x, y)) > 180.0f ? 1 : 0;
        }
    EXPECT_GT (arrowPixels, 25);
    // An arrow symmetric in itself would meet the mirror check trivially, so the two images must
    // also differ.
    EXPECT_NE (imageHash (u), imageHash (r));   // and not symmetric itself
}

TEST (UndoArrowButton, DimsWhenDisabledAndIgnoresHover)
{
    UndoArrowButton button (false);
    button.setSize (32, 32);
    // paintButton is called directly, so the hover state can be forced without a mouse.
    const auto render = [&] (bool highlighted)
    {
        return renderOffscreen (32, 32, 1.0f, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, false); });
    };
    const auto enabledHover = render (true), enabled = render (false);
    EXPECT_NE (imageHash (enabledHover), imageHash (enabled));

    button.setEnabled (false);
    const auto disabled = render (false);
    // When disabled, hover makes no difference, although it did when enabled.
    EXPECT_EQ (imageHash (render (true)), imageHash (disabled));
    // The shaft pixel at (15, 11) must dim by more than 60 luminance, yet stay brighter than (16,
    // 22) inside the arc.
    EXPECT_LT (luminance (disabled.getPixelAt (15, 11)), luminance (enabled.getPixelAt (15, 11)) - 60.0f);
    EXPECT_GT (luminance (disabled.getPixelAt (15, 11)), luminance (disabled.getPixelAt (16, 22)));
}

//==============================================================================
TEST (Logo, IsASquareImageWithTransparency)
{
    const auto logo = ovn::loadLogoImage();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 512);
    EXPECT_EQ (logo.getHeight(), 512);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (logo.getPixelAt (256, 256).getAlpha(), 255);
    // Image equality compares the shared pixel data, so a second load must return the same data,
    // not an equal copy.
    EXPECT_TRUE (ovn::loadLogoImage() == logo);   // decoded once, then shared
}
