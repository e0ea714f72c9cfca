#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace ovn
{

// How a value is shown as text; stored in ParamSpec::unit.
enum Unit : int
{
    unitPlain = 0,
    unitPercent = 1,
    unitSignedPercent = 2,
    unitHz = 3,
    unitSemitones = 4,
    unitCents = 5,
    unitOctaves = 6,
    unitMs = 7,
    unitDb = 8,
    unitChoice = 9,
    unitVolts = 10,
};

// The control a parameter gets on its panel; stored in ParamSpec::kind.
enum ControlKind : int
{
    kindKnob = 0,
    kindSelector = 1,
    kindToggle = 2,
    kindStepButton = 3,
};

enum KnobSize : int
{
    knobLarge = 0,
    knobMedium = 1,
    knobSmall = 2,
};

enum DisplayKind : int
{
    displayVoiceLamps = 0,
    displayEnvelope = 1,
    displayLevelMeter = 2,
    displayLamp = 3,
    displayWavetable = 4,
    displayScope = 5,
};

using Range = juce::NormalisableRange<float>;

// A range whose normalised position is logarithmic in the value: equal knob
// travel gives equal frequency ratios.
Range logRange (float minValue, float maxValue);

struct ParamSpec
{
    juce::String id;
    juce::String label;
    Range range;
    float defaultValue = 0.0f;
    int unit = unitPlain;
    int kind = kindKnob;
    int size = knobLarge;
    float x = 0.0f, y = 0.0f;
    juce::StringArray choices;
    juce::StringArray menuLabels;
    int group = -1;
    int flag = 0;

    ParamSpec() = default;

    // A knob over a numeric range.
    ParamSpec (juce::String id, juce::String label, Range range, float defaultValue,
               int unit, int size, float x, float y);

    // A selector, toggle or step button over a list of choices.
    ParamSpec (int kind, juce::String id, juce::String label, juce::StringArray choices,
               int defaultIndex, float x, float y);
};

struct JackSpec
{
    juce::String id;
    juce::String label;
    float x = 0.0f, y = 0.0f;
};

struct DisplaySpec
{
    int kind = displayLamp;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

struct DiceSpec
{
    juce::String id;
    juce::String label;
    float x = 0.0f, y = 0.0f;
    juce::StringArray menuLabels;
};

// Index of the first jack with exactly this id, or -1.
int findJackIndex (const std::vector<JackSpec>& jacks, const juce::String& id);

struct ModuleInfo
{
    juce::String typeId;
    juce::String shortName;
    juce::String title;
    juce::String category;
    int widthHP = 8;
    int scheme = 0;
    std::uint32_t colour = 0;
    std::vector<ParamSpec> params;
    std::vector<DiceSpec> dice;
    std::vector<JackSpec> inputs;
    std::vector<JackSpec> outputs;
    std::vector<DisplaySpec> displays;

    int findParam (const juce::String& id) const;
    int findInput (const juce::String& id) const  { return findJackIndex (inputs, id); }
    int findOutput (const juce::String& id) const { return findJackIndex (outputs, id); }
};

// The text shown for a value of a parameter (value bubbles, knob menus).
// A value that rounds to zero reads the same from both sides: no minus, and
// no plus ("0.00 V", "0 ct").
juce::String formatParamValue (const ParamSpec& spec, float value);

// x in fixed notation with that many decimals, a value that rounds to zero
// without its minus ("0.0", never "-0.0").
juce::String fixedDecimals (double x, int decimals);

} // namespace ovn
