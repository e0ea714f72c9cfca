// Renders real rack views offscreen, for looking at the interface without a
// window:
//
//   ovn_panel_shot OUT_FOLDER
//
// writes panels@1x.png, panels@1.25x.png and panels@2x.png (two rows with a dozen panels
// covering every colour scheme, knobs at assorted values, lit lamps and pads,
// switches both ways, macro badges and a few cables) and starter@1x.png ...
// (the whole Starter Patch rack) at the same scales.

#include "ui/rack/ModulePanel.h"
#include "ui/rack/RackView.h"
#include "tools/common/ImageFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <tuple>

namespace
{

using namespace ovn;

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
// sequencer and lit lamps; cables in the palette's order.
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
        module->panelValues[0].store (0.85f);   // lamps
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

bool shoot (Rack& rack, const juce::File& folder, const juce::String& name)
{
    RackView view (rack, {});
    view.setVisible (true);
    view.timerCallback();   // panels take up the module values

    for (float scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto file = folder.getChildFile (name + "@" + juce::String (scale) + "x.png");
        const auto image = tools::renderImage ((float) view.getWidth(), (float) view.getHeight(), scale,
                                               [&] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
        if (! tools::writePng (image, file))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return false;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return true;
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

    return shoot (sceneRack, folder, "panels") && shoot (starterRack, folder, "starter") ? 0 : 1;
}
