/*
 * Draws the framework's text buttons, popup menus and alert windows in the editor's style, plus
 * the round undo and redo buttons, and hands out one shared decoded logo. Text buttons read the
 * component's "primary" property in both the background and the text drawing, so the pill colour
 * and the label colour always agree. The undo button reuses the same three layers as the text pill
 * (shadow, gradient body, faint outline), in ellipse form. The logo comes from a singleton that
 * decodes the embedded PNG on the first request and lives until the framework's shutdown deletes
 * it.
 */
#include "LookAndFeel.h"

#include "UncoveredAreas.h"
#include "ui/rack/Drawing.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
    const juce::Colour buttonBase { 0xFF2B2B30 };
    const juce::Colour primaryText { 0xFF1A1206 };

    bool isPrimary (const juce::Component& c)
    {
        // A button without the property yields a void var, which converts to false, so unmarked
        // buttons get the plain style.
        return (bool) c.getProperties()[OvnLookAndFeel::primaryProperty];
    }

    // The lit top and shaded bottom of a button body: brighter under the
    // mouse, darker while pressed.
    juce::ColourGradient bodyGradient (juce::Colour base, bool highlighted, bool down, float h)
    {
        // The gradient runs vertically from y 1 to h + 1, exactly the span of the body filled at y
        // 1.
        return { base.brighter (highlighted ? 0.25f : 0.1f), 1.0f, 1.0f,
                 base.darker (down ? 0.5f : 0.25f), 1.0f, h + 1.0f, false };
    }

    juce::Font buttonFont()
    {
        return ovn::uiFont (13.0f).withExtraKerningFactor (0.08f);
    }
}

OvnLookAndFeel::OvnLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF17171A));
    setColour (juce::PopupMenu::textColourId, ovn::palette::ink);
    setColour (juce::PopupMenu::headerTextColourId, ovn::palette::accent);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ovn::palette::accent.withAlpha ((juce::uint8) 0xD9));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xFF17171A));
    setColour (juce::AlertWindow::textColourId, ovn::palette::ink);
    setColour (juce::TextButton::textColourOffId, ovn::palette::ink);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFF4A4A50));
    setColour (juce::ScrollBar::trackColourId, ovn::palette::background);
}

void OvnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    // The button less one pixel on each side, clamped at zero for tiny buttons. A corner radius of
    // h / 2 makes the ends fully round: a 100×30 button gives a 98×28 pill with radius 14.
    const float w = (float) std::max (0, button.getWidth() - 2);
    const float h = (float) std::max (0, button.getHeight() - 2);
    const float corner = h / 2.0f;

    // The shadow is the body's shape moved 1.5 pixels lower, drawn first so the body covers all
    // but its lower edge.
    g.setColour (ovn::blackWithAlpha (0x80));
    g.fillRoundedRectangle (1.0f, 2.5f, w, h, corner);

    // The passed background colour is ignored; only the primary property chooses the base.
    const auto base = isPrimary (button) ? ovn::palette::accent : buttonBase;
    g.setGradientFill (bodyGradient (base, highlighted, down, h));
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, corner);

    // Inset by half a pixel so the one-pixel stroke lies on the body rather than straddling its
    // edge.
    g.setColour (ovn::whiteWithAlpha (0x24));
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), corner, 1.0f);
}

juce::Font OvnLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return buttonFont();
}

void OvnLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (isPrimary (button) ? primaryText : ovn::palette::ink);
    g.setFont (buttonFont());
    // The text box starts at y 1, matching the body's offset, so the label centres on the pill
    // rather than on the shadow.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 1, button.getWidth(), button.getHeight()),
                juce::Justification::centred, false);
}

juce::Font OvnLookAndFeel::getAlertWindowTitleFont()    { return ovn::uiFont (18.0f); }
juce::Font OvnLookAndFeel::getAlertWindowMessageFont()  { return ovn::uiFont (14.0f); }
juce::Font OvnLookAndFeel::getPopupMenuFont()           { return ovn::uiFont (15.0f); }

void OvnLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (ovn::whiteWithAlpha (0x14));
    g.drawRect (0, 0, width, height, 1);
}

void OvnLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    ovn::repaintWhatItUncovers (window);
}

//==============================================================================
UndoArrowButton::UndoArrowButton (bool isRedo)
    : juce::Button (isRedo ? "Redo" : "Undo"), redo (isRedo)
{
}

UndoArrowButton::~UndoArrowButton() = default;

void UndoArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) std::max (0, getWidth() - 2);
    const float h = (float) std::max (0, getHeight() - 2);
    // A disabled button is not brightened under the mouse; pressing still darkens it.
    const bool enabled = isEnabled();

    g.setColour (ovn::blackWithAlpha (0x80));
    g.fillEllipse (1.0f, 2.5f, w, h);
    g.setGradientFill (bodyGradient (buttonBase, highlighted && enabled, down, h));
    g.fillEllipse (1.0f, 1.0f, w, h);
    g.setColour (ovn::whiteWithAlpha (0x24));
    g.drawEllipse (1.5f, 1.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 1.0f);

    // An arc over the top from lower left to the right, with the head at its
    // start: the undo arrow turns back anticlockwise; redo is its mirror image.
    const float r = 0.22f * w;
    // The arc's centre sits r / 4 below the button's centre. For a 30-pixel button: w = 28, r ≈
    // 6.16, cx = 15, cy ≈ 16.5.
    const float cx = w / 2.0f + 1.0f, cy = h / 2.0f + 1.0f + r / 4.0f;
    juce::Path shaft;
    shaft.addCentredArc (cx, cy, r, r, 0.0f, -2.2f, 1.2f, true);

    // The arc's start point at −2.2 radians, measured clockwise from twelve o'clock as
    // addCentredArc measures. That gives x0 ≈ cx − 0.81r and y0 ≈ cy + 0.59r, the lower-left end
    // where the head goes.
    const float x0 = cx + r * std::sin (-2.2f), y0 = cy - r * std::cos (-2.2f);
    juce::Path head;
    head.addTriangle (x0 - 0.55f * r, y0 - 0.05f * r, x0 + 0.35f * r, y0 - 0.6f * r, x0 + 0.3f * r, y0 + 0.45f * r);

    // Flips x about the vertical line through cx and leaves y unchanged, so redo mirrors undo
    // around the button's centre.
    const auto mirror = redo ? juce::AffineTransform::scale (-1.0f, 1.0f, cx, 0.0f) : juce::AffineTransform();
    g.setColour (enabled ? ovn::palette::ink : ovn::palette::dim.withAlpha ((juce::uint8) 0x80));
    g.strokePath (shaft, ovn::roundedStroke (2.0f), mirror);
    g.fillPath (head, mirror);
}

//==============================================================================
namespace
{
    // The decoded logo, kept until the framework shuts down. Not in the
    // framework's image cache: its purge timer keeps running for seconds
    // after the last editor closes, and a host that unloads the plug-in
    // meanwhile destroys the cache from its own thread while the timer may
    // fire on the plug-in's message thread.
    class LogoImage final : private juce::DeletedAtShutdown
    {
    public:
        LogoImage() = default;
        // Resets the singleton's pointer, so a later getInstance builds a new image rather than
        // returning the deleted one.
        ~LogoImage() override { clearSingletonInstance(); }

        // Decoded once, when the singleton is built; undecodable data leaves a null image.
        const juce::Image image { juce::ImageFileFormat::loadFrom (BinaryData::MirefoldLogo_png,
                                                                  (size_t) BinaryData::MirefoldLogo_pngSize) };

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (LogoImage)
    };

    JUCE_IMPLEMENT_SINGLETON (LogoImage)
}

namespace ovn
{

juce::Image loadLogoImage()
{
    // Creates the singleton on the first call. juce::Image is reference-counted, so each caller
    // shares the same pixels.
    return LogoImage::getInstance()->image;
}

} // namespace ovn
