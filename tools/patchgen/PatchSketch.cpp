/*
 * Lays out and patches a rack for one recipe: each module is placed at the next free HP of its
 * row, its knobs are set and read back, and cables get a colour from what they carry. Every error
 * is appended to problems instead of stopping, and the call that hit it returns 0 or does nothing,
 * so a recipe runs to its end and all its faults are reported together. The builder writes into
 * the rack, and the sketch reads the rack back to check knob values and existing cables.
 */
#include "PatchSketch.h"

#include "engine/ModuleRegistry.h"

#include <cmath>
#include <cstring>

namespace ovn::patchgen
{
namespace
{

// Cable colours by what the cable carries (palette indices).
enum CableColour { amber = 0, red = 1, blue = 2, green = 3, yellow = 4, purple = 5, white = 7 };

// Any output bearing one of these names gets a red cable, whatever module it comes from.
bool isGateJack (const juce::String& id)
{
    static const juce::StringArray gates { "gate", "trig", "clock", "double", "half", "quarter",
                                           "bar", "reset", "and", "or", "xor", "not" };
    return gates.contains (id);
}

} // namespace

PatchSketch::PatchSketch (Rack& rackToFill) : rack (rackToFill), builder (rackToFill)
{
    builder.startEmpty();
}

int PatchSketch::add (const char* type, int row, const ParamList& params)
{
    const auto* info = findModuleInfo (type);
    if (info == nullptr)
    {
        problems.add (juce::String ("unknown module type ") + type);
        return 0;
    }
    // A row outside 0..rows-1 is refused, and so is a module wider than what is left: with 10 HP
    // free, a 12 HP module is refused.
    if (row < 0 || row >= rows || nextHp[(size_t) row] + info->widthHP > width)
    {
        problems.add (juce::String (type) + " does not fit in row " + juce::String (row));
        return 0;
    }

    // nextHp advances only after the rack accepts the module, so a refused module leaves no gap in
    // the row.
    const int id = builder.addModule (type, row, nextHp[(size_t) row]);
    if (id == 0)
    {
        problems.add (juce::String ("the rack refused ") + type);
        return 0;
    }
    nextHp[(size_t) row] += info->widthHP;
    // The knobs go through set so each value is checked against what the module then holds.
    for (const auto& p : params)
        set (id, p.id, p.value);
    return id;
}

int PatchSketch::output (float levelDb)
{
    const int last = rows - 1;
    // The output is pinned to the right edge of the last row, leaving any gap after the effects;
    // afterwards nextHp equals width, so no module of nonzero width fits in that row.
    const int hp = width - findModuleInfo ("output")->widthHP;
    if (nextHp[(size_t) last] > hp)
    {
        problems.add ("no room for the output module");
        return 0;
    }
    nextHp[(size_t) last] = hp;
    return add ("output", last, { { "level", levelDb } });
}

// what only names the knob or jack in the problem text.
Module* PatchSketch::find (int moduleId, const char* what)
{
    auto* module = rack.getModule (moduleId).get();
    if (module == nullptr)
        problems.add (juce::String ("no module for ") + what);
    return module;
}

void PatchSketch::set (int moduleId, const char* param, float value)
{
    auto* module = find (moduleId, param);
    if (module == nullptr)
        return;

    const int index = module->info.findParam (param);
    if (index < 0)
    {
        problems.add (module->info.typeId + " has no knob " + param);
        return;
    }

    builder.setParam (moduleId, param, value);
    // The tolerance is relative above 1 and absolute below: for 6000 the read-back may differ by
    // up to 0.6, for 0.3 by up to 0.0001.
    if (std::abs (module->getParam (index) - value) > 1.0e-4f * juce::jmax (1.0f, std::abs (value)))
        problems.add (module->info.typeId + " " + param + " cannot hold " + juce::String (value));
}

void PatchSketch::wire (int from, const char* output, int to, const char* input, int colour)
{
    auto* source = find (from, output);
    auto* target = find (to, input);
    if (source == nullptr || target == nullptr)
        return;

    const int out = source->info.findOutput (output);
    const int in = target->info.findInput (input);
    if (out < 0 || in < 0)
    {
        problems.add ("no jack for " + source->info.typeId + "." + output + " -> " + target->info.typeId + "." + input);
        return;
    }
    // Each input takes one cable; a second is reported, not connected.
    if (rack.findCableInto (to, in) >= 0)
    {
        problems.add (target->info.typeId + "." + input + " is patched twice");
        return;
    }

    // A negative colour asks for the automatic choice.
    builder.connect (from, output, to, input, colour >= 0 ? colour : colourFor (*source, output, input));
}

// The first matching rule wins, so order matters: an adsr's "env" into a VCA's "cv" is yellow, not
// purple; MIDI IN "voct" into a sequencer's "transpose" is blue by the voct rule; a VCO "saw" into
// a filter's "in" falls through to amber.
int PatchSketch::colourFor (const Module& from, const juce::String& output, const juce::String& input) const
{
    const auto& type = from.info.typeId;
    if (isGateJack (output))
        return red;
    if (output == "voct")
        return type == "midi_in" ? blue : green;
    if (type == "quantizer" || (type == "slew" && input == "voct"))
        return green;
    if (type == "adsr")
        return yellow;
    static const juce::StringArray modulationInputs { "cv", "fm", "pwm", "pos", "rate", "unison", "res", "transpose" };
    if (modulationInputs.contains (input))
        return input == "transpose" ? blue : purple;
    if (type == "lfo" || type == "random" || type == "offset" || type == "slew" || type == "midi_in")
        return purple;
    return output == "right" || input == "right" ? white : amber;
}

void PatchSketch::macro (int moduleId, const char* param, int macroIndex)
{
    auto* module = find (moduleId, param);
    if (module == nullptr)
        return;

    const int index = module->info.findParam (param);
    if (index < 0)
    {
        problems.add (module->info.typeId + " has no knob " + param + " for a macro");
        return;
    }
    // A knob that does not rest at 0 is reported, but the macro link is still made.
    if (module->getParamNormalised (index) > 0.0f)
        problems.add (module->info.typeId + " " + param + " follows a macro but does not rest at 0");
    rack.setParamMacro (moduleId, index, macroIndex);
}

void PatchSketch::steps (int sequencerId, std::initializer_list<int> notes, const char* gates)
{
    if (notes.size() != 16 || std::strlen (gates) != 16)
    {
        problems.add ("a sequence needs 16 notes and 16 gates");
        return;
    }

    // Steps are numbered 01 to 16: s = 3 sets "step03" and "gate03" from gates[2], where 'x' means
    // on and any other character off.
    int s = 1;
    for (int note : notes)
    {
        const auto number = juce::String (s).paddedLeft ('0', 2);
        set (sequencerId, ("step" + number).toRawUTF8(), (float) note);
        set (sequencerId, ("gate" + number).toRawUTF8(), gates[s - 1] == 'x' ? 1.0f : 0.0f);
        ++s;
    }
}

// Two cables, left to left and right to right, each checked like any other wire.
void PatchSketch::stereo (int from, int to)
{
    wire (from, "left", to, "left");
    wire (from, "right", to, "right");
}

} // namespace ovn::patchgen
