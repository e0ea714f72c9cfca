// Renders the interface offscreen, for looking at it without a window:
//
//   ovn_panel_shot OUT_FOLDER
//
// writes, each at scales 1, 1.25 and 2, panels@<scale>x.png (a real rack
// view of two rows with a dozen panels covering every colour scheme, knobs at
// assorted values, switches both ways, a running sequencer, lit lamps and
// screens, macro badges and a few cables) and starter@<scale>x.png (the whole
// Starter Patch rack); and displays@3x.png with every kind of display and a
// jack tip's help bubble.

#include "engine/ModuleRegistry.h"
#include "ui/rack/Displays.h"
#include "ui/rack/HelpBubble.h"
#include "ui/rack/JackTips.h"
#include "ui/rack/ModulePanel.h"
#include "ui/rack/RackView.h"
#include "tools/common/ImageFiles.h"
#include "tests/support/RenderOffscreen.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <tuple>

namespace
{

using namespace ovn;

//==============================================================================
// What the displays show: a scene's worth of values.

void giveDisplayValues (Module& module)
{
    const auto& type = module.info.typeId;
    const auto set = [&] (int i, float v) { module.panelValues[(size_t) i].store (v); };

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
        module.inputs[0].channels = module.inputs[1].channels = 1;
        for (int frame = 0; frame < 4800; frame += kSubBlockFrames)
        {
            for (int j = 0; j < kSubBlockFrames; ++j)
            {
                const double t = (double) (frame + j) / 48000.0;
                module.inputs[0].samples[0][j] = (float) (8.0 * (t * 110.0 - std::floor (t * 110.0)) - 4.0);
                module.inputs[1].samples[0][j] = (float) (2.5 * std::sin (juce::MathConstants<double>::twoPi * 37.0 * t));
            }
            module.process (context);
        }
    }
}

//==============================================================================
// The panels scene: a rack of two rows.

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

struct Wire
{
    int from;
    const char* output;
    int to;
    const char* input;
};

const Wire wires[] {
    { 0, "saw", 1, "in" },     { 1, "lp", 3, "in1" },       { 2, "env", 1, "cv" },    { 3, "out", 4, "left" },
    { 5, "gate", 2, "gate" },  { 5, "voct", 0, "voct" },    { 6, "tri", 0, "pwm" },   { 7, "pink", 3, "in2" },
};

// The scene's modules with knobs turned, switches thrown, a running
// sequencer, lit lamps and screens; cables in the palette's order.
void buildScene (Rack& rack)
{
    rack.resize (2, 84);
    std::vector<int> ids;
    for (const auto& placed : scene)
        ids.push_back (rack.addModule (placed.type, placed.row, placed.hp));

    juce::Random random (2024);
    for (int id : ids)
    {
        auto module = rack.getModule (id);
        if (module == nullptr)
            continue;
        for (int i = 0; i < module->paramCount(); ++i)
        {
            const auto& spec = module->info.params[(size_t) i];
            if (spec.kind == kindKnob && spec.group < 0)
                module->setParamNormalised (i, random.nextFloat());
            else if (spec.kind == kindToggle || spec.kind == kindStepButton)
                module->setParam (i, (float) (i % 3 != 1));
        }
        giveDisplayValues (*module);
    }

    if (auto seq = rack.getModule (ids[5]))
    {
        seq->panelValues[0].store (5.0f);        // the sequencer runs, on step 6
        seq->panelValues[1].store (1.0f);
    }

    // Knobs that follow host macros wear a badge.
    for (auto [index, param, macro] : { std::tuple { 1, "cutoff", 11 }, std::tuple { 0, "fine", 4 }, std::tuple { 8, "level", 63 } })
        if (auto module = rack.getModule (ids[(size_t) index]))
            rack.setParamMacro (module->id, module->info.findParam (param), macro);

    for (const auto& w : wires)
    {
        const auto from = rack.getModule (ids[(size_t) w.from]);
        const auto to = rack.getModule (ids[(size_t) w.to]);
        if (from != nullptr && to != nullptr)
            rack.connect (from->id, from->info.findOutput (w.output), to->id, to->info.findInput (w.input),
                          rack.takeNextCableColour());
    }
}

bool writeShot (const juce::Image& image, const juce::File& file)
{
    if (! tools::writePng (image, file))
        return false;
    std::cout << file.getFullPathName() << "\n";
    return true;
}

// The whole rack view of a rack, as a window would paint it.
bool shootRack (Rack& rack, const juce::File& folder, const juce::String& name)
{
    RackView view (rack, {});
    view.setVisible (true);
    view.timerCallback();   // panels take up the module values

    for (float scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto image = test::renderOffscreen (view.getWidth(), view.getHeight(), scale,
                                                  [&] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
        if (! writeShot (image, folder.getChildFile (name + "@" + juce::String (scale) + "x.png")))
            return false;
    }
    return true;
}

//==============================================================================
// Every display kind, three times its panel size, on a dark strip, with a jack tip.

const char* const displayTypes[] { "midi_in", "adsr", "output", "lfo", "random", "wavetable", "scope" };

juce::Rectangle<float> displayStripArea (int index)
{
    float x = 10.0f;
    for (int i = 0; i < index; ++i)
        x += std::round (3.0f * findModuleInfo (displayTypes[i])->displays[0].w) + 12.0f;
    const auto& d = findModuleInfo (displayTypes[index])->displays[0];
    return { x, 10.0f, std::round (3.0f * d.w), std::round (3.0f * d.h) };
}

int displayStripWidth()
{
    const auto last = displayStripArea ((int) std::size (displayTypes) - 1);
    return juce::roundToInt (last.getRight() + 10.0f);
}

void paintDisplay (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& type)
{
    ModulePtr module (createModule (type));
    if (module == nullptr)
        return;
    module->prepare (48000.0);
    giveDisplayValues (*module);

    DisplayComponent display (module, module->info.displays[0].kind);
    display.setBounds (bounds.toNearestInt());
    display.refresh();
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation (bounds.getX(), bounds.getY()));
    display.paint (g);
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
        paintDisplay (g, displayStripArea (i), displayTypes[i]);
    drawTipBubble (g, { 10.0f, 175.0f });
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

    Rack sceneRack;
    buildScene (sceneRack);
    Rack starterRack;
    starterRack.buildStarterPatch();

    const bool written = shootRack (sceneRack, folder, "panels") && shootRack (starterRack, folder, "starter")
                      && writeShot (test::renderOffscreen (displayStripWidth(), 300, 3.0f, drawDisplayStrip),
                                    folder.getChildFile ("displays@3x.png"));
    return written ? 0 : 1;
}
