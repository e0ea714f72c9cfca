// Renders a rack scene offscreen with the drawing kit, for looking at the
// artwork without a window: two rows of the case (cheeks, rails, bus board),
// a dozen panels covering every colour scheme, knobs at assorted values,
// lit lamps, glowing jacks and a few cables, one of them being drawn.
//
//   ovn_panel_shot OUT_FOLDER     writes panels@1x.png and panels@2x.png, and
//                                 displays@3x.png with every kind of display
//                                 and a jack tip's help bubble
//
// Displays are the real components over modules given values to show.
// Selectors, switches, step pads and dice are drawn here by small stand-ins
// that follow their components' paint, until those components exist to be
// rendered directly.

#include "engine/ModuleRegistry.h"
#include "ui/rack/Displays.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/HelpBubble.h"
#include "ui/rack/JackTips.h"
#include "ui/rack/PanelArt.h"
#include "tools/common/ImageFiles.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{

using namespace ovn;
using P = juce::Point<float>;

constexpr float hpPixels = 15.24f, cheekWidth = 33.0f, margin = 15.0f, rowHeight = 385.5f, rowPitch = 394.5f;
constexpr int rackHP = 84, rows = 2;

struct Placed
{
    const char* type;
    int row, hp;
};

const Placed scene[] {
    { "vco", 0, 0 },   { "vcf", 0, 10 },   { "adsr", 0, 20 }, { "mixer", 0, 30 }, { "output", 0, 40 },
    { "seq16", 1, 0 }, { "lfo", 1, 32 },   { "noise", 1, 40 }, { "vca", 1, 44 },  { "delay", 1, 50 },
    { "quantizer", 1, 60 },
};

P cellOrigin (int row, int hp)
{
    return { (float) hp * hpPixels + cheekWidth, (float) row * rowPitch + margin };
}

juce::Rectangle<float> panelBounds (const Placed& p, const ModuleInfo& info)
{
    const auto o = cellOrigin (p.row, p.hp);
    return { std::round (o.x), std::round (o.y), std::round ((float) info.widthHP * 5.08f * 3.0f), 386.0f };
}

float width()  { return (float) rackHP * hpPixels + 2.0f * cheekWidth; }
float height() { return (float) rows * rowHeight + 2.0f * margin + (float) (rows - 1) * 9.0f; }

//==============================================================================
void drawCase (juce::Graphics& g)
{
    const float w = (float) rackHP * hpPixels, h = height();
    g.fillAll (palette::background);
    g.setColour (juce::Colour (0xFF1A1A1D));
    g.fillRect (cheekWidth, 0.0f, w, h);

    for (int r = 0; r < rows; ++r)
    {
        const float t = (float) r * rowPitch + margin, b = t + rowHeight;
        g.setGradientFill ({ juce::Colour (0xFF070708), 0.0f, t, juce::Colour (0xFF141417), 0.0f, b, false });
        g.fillRect (cheekWidth, t, w, rowHeight);

        const float c = t + 192.75f + 36.0f, e = w - 24.0f;
        g.setColour (juce::Colour (0xFF0D1A14));
        g.fillRoundedRectangle (45.0f, c, e, 42.0f, 3.0f);
        g.setColour (juce::Colour (0xCC1C3326));
        g.drawRoundedRectangle (45.0f, c, e, 42.0f, 3.0f, 1.0f);
        for (float j = 87.0f; j < e + 3.0f; j += 90.0f)
        {
            g.setColour (juce::Colour (0xFF050505));
            g.fillRect (j - 15.0f, c + 13.5f, 30.0f, 15.0f);
            g.setColour (juce::Colour (0x80B08D3C));
            for (int k = 0; k < 8; ++k)
                for (float py : { 4.8f, 4.8f + 5.4f })
                    g.fillRect (j - 15.0f + 3.0f + 3.45f * (float) k - 0.75f, c + 13.5f + py - 0.75f, 1.5f, 1.5f);
        }
        g.setColour (juce::Colour (0x593A6B4F));
        g.setFont (uiFont (6.0f).withExtraKerningFactor (0.2f));
        drawTextLine (g, "ORVANE  BUS  -12V  +12V  +5V", { 54.0f, c + 26.04f, std::max (e - 18.0f, 0.0f), 15.96f },
                      juce::Justification::centredLeft);

        drawRackRails (g, { cheekWidth, t, w, 19.2f }, hpPixels);
        drawRackRails (g, { cheekWidth, t + 366.3f, w, b - (t + 366.3f) }, hpPixels);
    }

    drawRackFrame (g, { 0.0f, 0.0f, cheekWidth, h }, true);
    drawRackFrame (g, { width() - cheekWidth, 0.0f, cheekWidth, h }, false);
}

//==============================================================================
// Stand-ins for the controls and displays that are components of their own.

void drawSelector (juce::Graphics& g, juce::Rectangle<float> b, const ParamSpec& spec, float value, juce::Colour colour)
{
    drawDisplayBackground (g, b, 3.0f);
    const auto text = formatParamValue (spec, value);
    g.setFont (uiFont (7.8f).withExtraKerningFactor (0.08f));
    g.setColour (colour.withAlpha ((juce::uint8) 0x40));
    drawTextLine (g, text, b.translated (-0.6f, 0.15f).withSizeKeepingCentre (b.getWidth() + 1.2f, b.getHeight() + 1.2f),
                  juce::Justification::centred);
    g.setColour (colour.brighter (0.2f));
    drawTextLine (g, text, b.translated (0.0f, 0.75f), juce::Justification::centred);

    g.setColour (colour.withAlpha ((juce::uint8) 0x8C));
    const float cy = b.getCentreY();
    juce::Path arrows;
    const float lx = b.getX() + 6.0f, rx = b.getRight() - 6.0f;
    arrows.addTriangle (lx + 2.7f, cy - 2.7f, lx + 2.7f, cy + 2.7f, lx - 2.7f, cy);
    arrows.addTriangle (rx - 2.7f, cy - 2.7f, rx - 2.7f, cy + 2.7f, rx + 2.7f, cy);
    g.fillPath (arrows);
}

void drawToggle (juce::Graphics& g, P c, bool on)
{
    g.setColour (blackWithAlpha (0x66));
    g.fillEllipse (c.x - 6.9f + 0.6f, c.y - 6.9f + 1.4f, 13.8f, 13.8f);
    g.setGradientFill ({ juce::Colour (0xFFEEEEF0), c.x - 6.9f, c.y - 6.9f, juce::Colour (0xFF66676C), c.x + 6.9f, c.y + 6.9f, false });
    g.fillEllipse (c.x - 6.9f, c.y - 6.9f, 13.8f, 13.8f);
    g.setColour (juce::Colour (0xFF2A2A2E));
    g.fillEllipse (c.x - 3.9f, c.y - 3.9f, 7.8f, 7.8f);

    const float a = on ? 1.0f : -1.0f;
    const P tip { c.x + std::sin (a) * 8.7f, c.y - std::cos (a) * 8.7f * 0.55f };
    juce::Path lever;
    lever.startNewSubPath (c);
    lever.lineTo (tip);
    g.setColour (blackWithAlpha (0x59));
    g.strokePath (lever, roundedStroke (3.9f), juce::AffineTransform::translation (0.8f, 2.0f));
    g.setGradientFill ({ juce::Colour (0xFFF7F7F9), c.x, c.y - 6.0f, juce::Colour (0xFF7A7B80), c.x, c.y + 3.0f, false });
    g.strokePath (lever, roundedStroke (3.45f));
    g.setGradientFill ({ juce::Colours::white, tip.x - 2.85f, tip.y - 2.85f, juce::Colour (0xFF8A8B90), tip.x + 2.85f, tip.y + 2.85f, false });
    g.fillEllipse (tip.x - 2.85f, tip.y - 2.85f, 5.7f, 5.7f);
}

void drawStepPad (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool lit, juce::Colour colour)
{
    const auto b = bounds.reduced (1.0f);
    const auto lens = b.reduced (2.7f);
    g.setColour (blackWithAlpha (0x80));
    g.fillRoundedRectangle (b.translated (0.0f, 1.5f), 2.7f);
    g.setGradientFill ({ juce::Colour (0xFF3A3A40), 0.0f, b.getY(), juce::Colour (0xFF17171A), 0.0f, b.getBottom(), false });
    g.fillRoundedRectangle (b, 2.7f);
    if (on)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (lens.expanded (2.1f), 2.4f);
    }
    const auto top = on ? colour.brighter (0.5f) : colour.withMultipliedBrightness (0.18f);
    const auto bottom = on ? colour : colour.withMultipliedBrightness (0.1f);
    g.setGradientFill ({ top, 0.0f, lens.getY(), bottom, 0.0f, lens.getBottom(), false });
    g.fillRoundedRectangle (lens, 1.5f);
    g.setColour (lit ? whiteWithAlpha (on ? 0xF2 : 0x99) : whiteWithAlpha (0x1F));
    g.drawRoundedRectangle (b.reduced (0.5f), 2.7f, lit ? 1.8f : 1.0f);
}

void drawDice (juce::Graphics& g, P c, int face, float tilt)
{
    const auto rotation = juce::AffineTransform::rotation (tilt, c.x, c.y);
    juce::Path body;
    body.addRoundedRectangle (c.x - 8.4f, c.y - 8.4f, 16.8f, 16.8f, 3.6f);
    g.setColour (blackWithAlpha (0x80));
    g.fillPath (body, rotation.translated (0.0f, 1.5f));
    g.setGradientFill ({ juce::Colour (0xFFF1EDE4), c.x - 8.4f, c.y - 8.4f, juce::Colour (0xFFBCB9B2), c.x + 8.4f, c.y + 8.4f, false });
    g.fillPath (body, rotation);
    static const int pips[7][2] { { -1, -1 }, { 1, -1 }, { -1, 0 }, { 0, 0 }, { 1, 0 }, { -1, 1 }, { 1, 1 } };
    static const char* const shown[7] { "23456", "456", "6", "135", "6", "456", "23456" };
    g.setColour (juce::Colour (0xFF1C1C20));
    for (int p = 0; p < 7; ++p)
        if (juce::String (shown[p]).containsChar ((juce::juce_wchar) ('0' + face)))
        {
            auto centre = P (c.x + 4.536f * (float) pips[p][0], c.y + 4.536f * (float) pips[p][1]).transformedBy (rotation);
            g.fillEllipse (centre.x - 1.596f, centre.y - 1.596f, 3.192f, 3.192f);
        }
}

//==============================================================================
// Displays: the real components, over modules given something to show.

// A module of the type, prepared, with a scene's worth of values for its display.
ModulePtr liveModule (const juce::String& type)
{
    ModulePtr module (createModule (type));
    if (module == nullptr)
        return module;
    module->prepare (48000.0);
    const auto set = [&] (int i, float v) { module->panelValues[(size_t) i].store (v); };

    if (type == "midi_in")
    {
        for (int v = 0; v < 6; ++v)
            set (v, v == 1 || v == 4 ? 1.0f : 0.15f);
    }
    else if (type == "adsr")
    {
        set (0, 0.7f);   // sustaining at the default level
        set (1, 3.0f);
    }
    else if (type == "output")
    {
        set (0, 0.62f);
        set (1, 0.45f);
    }
    else if (type == "lfo" || type == "clock")
    {
        set (0, 0.85f);
    }
    else if (type == "random")
    {
        set (0, -0.6f);
    }
    else if (type == "wavetable")
    {
        set (0, 0.35f);
    }
    else if (type == "scope")
    {
        // A tenth of a second of a 110 Hz saw on A and a slow sine on B.
        ProcessContext context;
        context.sampleRate = 48000.0;
        context.frames = kSubBlockFrames;
        module->inputs[0].channels = module->inputs[1].channels = 1;
        for (int frame = 0; frame < 4800; frame += kSubBlockFrames)
        {
            for (int j = 0; j < kSubBlockFrames; ++j)
            {
                const double t = (double) (frame + j) / 48000.0;
                module->inputs[0].samples[0][j] = (float) (8.0 * (t * 110.0 - std::floor (t * 110.0)) - 4.0);
                module->inputs[1].samples[0][j] = (float) (2.5 * std::sin (juce::MathConstants<double>::twoPi * 37.0 * t));
            }
            module->process (context);
        }
    }
    return module;
}

void paintDisplay (juce::Graphics& g, juce::Rectangle<float> bounds, int kind, ModulePtr module)
{
    DisplayComponent display (std::move (module), kind);
    display.setBounds (bounds.toNearestInt());
    display.refresh();
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation (bounds.getX(), bounds.getY()));
    display.paint (g);
}

// Every display kind, three times its panel size, on a dark strip.
const char* const displayTypes[] { "midi_in", "adsr", "output", "lfo", "random", "wavetable", "scope" };

juce::Rectangle<float> displayStripArea (int index)
{
    float x = 10.0f;
    for (int i = 0; i < index; ++i)
        x += std::round (3.0f * findModuleInfo (displayTypes[i])->displays[0].w) + 12.0f;
    const auto& d = findModuleInfo (displayTypes[index])->displays[0];
    return { x, 10.0f, std::round (3.0f * d.w), std::round (3.0f * d.h) };
}

float displayStripWidth()
{
    const auto last = displayStripArea ((int) std::size (displayTypes) - 1);
    return last.getRight() + 10.0f;
}

// The help bubble of a jack tip: MIDI IN's GATE, patched to two modules.
void drawTipBubble (juce::Graphics& g, juce::Point<float> origin)
{
    Rack rack;
    const int midi = rack.addModule ("midi_in", 0, 0);
    const int adsr = rack.addModule ("adsr", 0, 10);
    const int vca = rack.addModule ("vca", 0, 30);
    const int gate = rack.getModule (midi)->info.findOutput ("gate");
    rack.connect (midi, gate, adsr, rack.getModule (adsr)->info.findInput ("gate"), 0);
    rack.connect (midi, gate, vca, rack.getModule (vca)->info.findInput ("cv"), 1);
    const auto tip = jackTipText (rack, { midi, true, gate });
    if (! tip.has_value())
        return;

    HelpBubble bubble;
    bubble.setTexts (tip->title, tip->body, tip->footer, jackTipWidth);
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation (origin));
    bubble.paint (g);
}

void drawDisplayStrip (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF2A2A2E));
    for (int i = 0; i < (int) std::size (displayTypes); ++i)
    {
        const auto* info = findModuleInfo (displayTypes[i]);
        paintDisplay (g, displayStripArea (i), info->displays[0].kind, liveModule (displayTypes[i]));
    }
    drawTipBubble (g, { 10.0f, 175.0f });
}

//==============================================================================
void drawPanel (juce::Graphics& g, const Placed& placed, const ModuleInfo& info, juce::Random& random)
{
    const auto bounds = panelBounds (placed, info);
    for (int i = 1; i <= 4; ++i)
    {
        g.setColour (blackWithAlpha (0x21));
        g.fillRoundedRectangle (bounds.translated ((float) i + 1.5f, 0.8f * (float) i + 1.2f), 3.0f);
    }
    g.setColour (juce::Colour (0xFF0B0B0D));
    g.fillRect (bounds);
    drawModulePanel (g, info, bounds);

    const auto colour = juce::Colour (info.colour);
    const auto at = [&] (float x, float y) { return P (bounds.getX() + 3.0f * x, bounds.getY() + 3.0f * y); };

    for (const auto& d : info.displays)
    {
        const juce::Rectangle<float> b (bounds.getX() + std::round (3.0f * d.x), bounds.getY() + std::round (3.0f * d.y),
                                        std::round (3.0f * d.w), std::round (3.0f * d.h));
        paintDisplay (g, b, d.kind, liveModule (placed.type));
    }

    for (int i = 0; i < (int) info.params.size(); ++i)
    {
        const auto& spec = info.params[(size_t) i];
        const auto c = at (spec.x, spec.y);
        switch (spec.kind)
        {
            case kindKnob:
            {
                const bool bipolar = isBipolarRange (spec.range);
                const float v = (spec.group >= 0 || random.nextFloat() < 0.3f)
                                    ? spec.range.convertTo0to1 (spec.defaultValue) + (random.nextFloat() - 0.5f) * 0.5f
                                    : random.nextFloat();
                drawKnob (g, c, knobRadius (spec.size), spec.size, juce::jlimit (0.0f, 1.0f, v), colour, bipolar);
                break;
            }
            case kindSelector:
            {
                int longest = 0;
                for (auto& s : spec.choices)
                    longest = std::max (longest, s.length());
                const float w = std::round (3.0f * std::min ((float) longest * 2.3f + 9.0f, (float) info.widthHP * 5.08f - 8.0f));
                drawSelector (g, { std::round (c.x - w / 2.0f), std::round (c.y - 9.0f), w, 18.0f }, spec, spec.defaultValue, colour);
                break;
            }
            case kindToggle:
                drawToggle (g, { std::round (c.x - 12.0f) + 12.0f, std::round (c.y - 9.6f) + 9.6f }, i % 2 == 0);
                break;
            case kindStepButton:
                drawStepPad (g, { std::round (c.x - 12.9f), std::round (c.y - 8.4f), 25.8f, 16.8f },
                             spec.group % 3 != 1, spec.group == 5, colour);
                break;
            default:
                break;
        }
    }

    for (int i = 0; i < (int) info.dice.size(); ++i)
        drawDice (g, at (info.dice[(size_t) i].x, info.dice[(size_t) i].y), i % 2 == 0 ? 5 : 3, -0.12f);

    for (const auto* jacks : { &info.inputs, &info.outputs })
        for (const auto& jack : *jacks)
        {
            const auto c = at (jack.x, jack.y);
            const P centre { std::round (c.x) - 12.0f + 12.5f, std::round (c.y) - 12.0f + 12.5f };
            drawJack (g, centre, 0.0f);
        }
}

P jackCentre (const char* type, bool output, const char* id)
{
    for (const auto& p : scene)
        if (juce::String (p.type) == type)
        {
            const auto* info = findModuleInfo (type);
            const auto bounds = panelBounds (p, *info);
            const auto& list = output ? info->outputs : info->inputs;
            const int index = output ? info->findOutput (id) : info->findInput (id);
            if (index < 0)
                break;
            const auto& jack = list[(size_t) index];
            return { bounds.getX() + std::round (3.0f * jack.x) + 0.5f, bounds.getY() + std::round (3.0f * jack.y) + 0.5f };
        }
    std::cerr << "no jack " << type << "." << id << "\n";
    return {};
}

void drawScene (juce::Graphics& g)
{
    drawCase (g);
    juce::Random random (2024);
    for (const auto& placed : scene)
        if (const auto* info = findModuleInfo (placed.type))
            drawPanel (g, placed, *info, random);

    // The jacks a cable being drawn from an output could end on light up;
    // the one under its loose end glows fully.
    drawJack (g, jackCentre ("vca", false, "in"), 1.0f);
    drawJack (g, jackCentre ("vca", false, "cv"), 0.3f);
    drawJack (g, jackCentre ("delay", false, "left"), 0.3f);

    struct Wire { const char* from; const char* out; const char* to; const char* in; int colour; float thickness; };
    const Wire wires[] {
        { "vco", "saw", "vcf", "in", 0, 7.5f },     { "vcf", "lp", "mixer", "in1", 1, 7.5f },
        { "adsr", "env", "vcf", "cv", 2, 5.4f },    { "mixer", "out", "output", "left", 3, 7.5f },
        { "seq16", "gate", "adsr", "gate", 4, 5.4f }, { "seq16", "voct", "vco", "voct", 5, 5.4f },
        { "lfo", "tri", "vco", "pwm", 6, 5.4f },    { "noise", "pink", "mixer", "in2", 7, 5.4f },
    };
    g.beginTransparencyLayer (0.9f);
    for (const auto& w : wires)
        drawCable (g, jackCentre (w.from, true, w.out), jackCentre (w.to, false, w.in), cableColour (w.colour),
                   w.thickness, 1.0f, 1.0f);
    g.endTransparencyLayer();

    drawCable (g, jackCentre ("mixer", true, "out"), jackCentre ("vca", false, "in").translated (4.0f, -3.0f),
               cableColour (1), 5.4f, 0.9f, 1.0f);
    drawCable (g, jackCentre ("lfo", true, "sh"), { 16.0f, 300.0f }, cableColour (4), 5.4f, 0.9f, 1.0f);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ovn_panel_shot OUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto file = folder.getChildFile ("panels@" + juce::String ((int) scale) + "x.png");
        if (! tools::writePng (tools::renderImage (width(), height(), scale, drawScene), file))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    const auto strip = folder.getChildFile ("displays@3x.png");
    if (! tools::writePng (tools::renderImage (displayStripWidth(), 300.0f, 3.0f, drawDisplayStrip), strip))
    {
        std::cerr << "could not write " << strip.getFullPathName() << "\n";
        return 1;
    }
    std::cout << strip.getFullPathName() << "\n";
    return 0;
}
