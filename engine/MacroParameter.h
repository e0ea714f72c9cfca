#pragma once

// One of the 64 macro parameters: the framework's float parameter of 0 to 1,
// except that a value that is not finite becomes the default before it is
// stored, and is shown as the default. The framework's VST3 wrapper hands a
// host's value to setValue as it comes (a NaN passes its clamp, an infinity
// becomes an end of the range), and from there it would be reported back,
// rendered and saved.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovn
{

// Every macro's range is 0 to 1, and its default (in those units) is this.
constexpr float kMacroDefaultValue = 0.0f;

class MacroParameter final : public juce::RangedAudioParameter
{
public:
    MacroParameter (const juce::ParameterID& parameterId, const juce::String& parameterName);

    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    float finiteOrDefault (float normalisedValue) const;

    // The framework's own float parameter keeps the value and makes the
    // texts, so a host sees what it always saw; it is reached through its
    // base class, where these functions are public.
    juce::AudioParameterFloat parameter;
    const juce::AudioProcessorParameter& framework() const { return parameter; }
    juce::AudioProcessorParameter& framework()             { return parameter; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroParameter)
};

} // namespace ovn
