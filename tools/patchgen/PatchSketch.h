#pragma once

// A patch drawn in code the way a sound designer patches a rack: modules
// dropped row by row from the left, knobs set by id, cables by jack id. It
// wraps the engine's PatchBuilder but, unlike it, refuses nothing quietly:
// every unknown type, knob or jack, every value outside its range, every
// module that does not fit and every second cable into one input is noted in
// `problems`, so a typo fails the generator instead of shipping a broken patch.

#include "engine/BuiltInPatches.h"

#include <array>
#include <initializer_list>

namespace ovn::patchgen
{

class PatchSketch
{
public:
    static constexpr int rows = 4;
    static constexpr int width = 84;

    // Empties the rack for a new patch of 4 rows x 84 HP.
    explicit PatchSketch (Rack& rackToFill);

    // Places a module at the first free HP to the right of the last one in
    // that row; returns its id (0 when it does not fit).
    int add (const char* type, int row, const ParamList& params = {});

    // The output module, always in the same place: the right end of the last row.
    int output (float levelDb);

    void set (int moduleId, const char* param, float value);

    // A cable by jack ids. Without a colour, the colour tells the signal:
    // pitch blue or green, gates red, envelopes yellow, modulation purple,
    // audio amber and the right channel white.
    void wire (int from, const char* output, int to, const char* input, int colour = -1);

    // Makes a knob follow a host macro (0 = "Macro 1"). A macro sets its knob
    // as soon as a patch plays, and a fresh plug-in has every macro at 0, so
    // a linked knob must rest at the start of its range.
    void macro (int moduleId, const char* param, int macroIndex);

    // Sixteen sequencer steps: notes in semitones and a gate pattern where
    // "x" is a sounding step ("x.x.xxx.x.xx.x.x").
    void steps (int sequencerId, std::initializer_list<int> notes, const char* gates);

    // Plain audio wiring shortcuts: a stereo pair of outputs into a stereo
    // pair of inputs (both named "left" and "right").
    void stereo (int from, int to);

    juce::StringArray problems;

private:
    Module* find (int moduleId, const char* what);
    int colourFor (const Module& from, const juce::String& output, const juce::String& input) const;

    Rack& rack;
    PatchBuilder builder;
    std::array<int, rows> nextHp {};
};

} // namespace ovn::patchgen
