/*
 * Wraps a plain 0-to-1 float parameter, the member parameter with default kMacroDefaultValue,
 * behind a RangedAudioParameter, forwarding the value calls through framework() while the range
 * comes straight from parameter. Non-finite values going in through setValue or getText, or coming
 * out of text parsing, are replaced by the default value.
 */
#include "MacroParameter.h"

#include <cmath>

namespace ovn
{

MacroParameter::MacroParameter (const juce::ParameterID& parameterId, const juce::String& parameterName)
    : juce::RangedAudioParameter (parameterId, parameterName),
      parameter (parameterId, parameterName, juce::NormalisableRange<float> (0.0f, 1.0f), kMacroDefaultValue)
{
}

const juce::NormalisableRange<float>& MacroParameter::getNormalisableRange() const
{
    return parameter.range;
}

float MacroParameter::finiteOrDefault (float normalisedValue) const
{
    // For example setValue with NaN stores the default instead; a finite value outside 0 to 1
    // passes through unchanged.
    return std::isfinite (normalisedValue) ? normalisedValue : framework().getDefaultValue();
}

float MacroParameter::getValue() const                { return framework().getValue(); }
void MacroParameter::setValue (float newValue)        { framework().setValue (finiteOrDefault (newValue)); }
float MacroParameter::getDefaultValue() const         { return framework().getDefaultValue(); }
int MacroParameter::getNumSteps() const               { return framework().getNumSteps(); }

juce::String MacroParameter::getText (float normalisedValue, int maximumLength) const
{
    return framework().getText (finiteOrDefault (normalisedValue), maximumLength);
}

float MacroParameter::getValueForText (const juce::String& text) const
{
    return finiteOrDefault (framework().getValueForText (text));
}

} // namespace ovn
