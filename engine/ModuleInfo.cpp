/*
 * Builds parameter descriptors and turns a parameter's value into panel text. logRange maps knob
 * travel exponentially. formatParamValue picks a layout by the spec's unit, rounding through
 * nearest, fixedDecimals and general, and passes the result through the sign helpers so that a
 * value shown as zero carries neither a minus nor a plus.
 */
#include "ModuleInfo.h"

#include <cmath>
#include <cstdio>

namespace ovn
{

Range logRange (float minValue, float maxValue)
{
    const double lo = minValue;
    // Needs a positive minimum that differs from the maximum. With 20 to 20000, p = 0.5 gives 20 ×
    // √1000 ≈ 632.
    const double logSpan = std::log ((double) maxValue / lo);

    return Range (minValue, maxValue,
                  [lo, logSpan] (float, float, float p) { return (float) (lo * std::exp ((double) p * logSpan)); },
                  [lo, logSpan] (float, float, float v)
                  {
                      // Values below the minimum read as 0, and the result is clamped to 0..1. The
                      // snap function only clamps, so the range has no step.
                      const double p = std::log (std::max ((double) v, lo) / lo) / logSpan;
                      return (float) juce::jlimit (0.0, 1.0, p);
                  },
                  [] (float start, float end, float v) { return juce::jlimit (start, end, v); });
}

ParamSpec::ParamSpec (juce::String idIn, juce::String labelIn, Range rangeIn, float defaultIn,
                      int unitIn, int sizeIn, float xIn, float yIn)
    : id (std::move (idIn)), label (std::move (labelIn)), range (std::move (rangeIn)),
      defaultValue (defaultIn), unit (unitIn), kind (kindKnob), size (sizeIn), x (xIn), y (yIn)
{
}

// The range runs over the choice indices in steps of 1, and an empty list gives the single index
// 0.
ParamSpec::ParamSpec (int kindIn, juce::String idIn, juce::String labelIn, juce::StringArray choicesIn,
                      int defaultIndex, float xIn, float yIn)
    : id (std::move (idIn)), label (std::move (labelIn)),
      range (0.0f, (float) juce::jmax (0, choicesIn.size() - 1), 1.0f),
      defaultValue ((float) defaultIndex), unit (unitChoice), kind (kindIn), size (knobMedium),
      x (xIn), y (yIn), choices (std::move (choicesIn))
{
}

int findJackIndex (const std::vector<JackSpec>& jacks, const juce::String& id)
{
    for (size_t i = 0; i < jacks.size(); ++i)
        if (jacks[i].id == id)
            return (int) i;
    return -1;
}

int ModuleInfo::findParam (const juce::String& id) const
{
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == id)
            return (int) i;
    return -1;
}

namespace
{
    // Rounds to the nearest integer with ties to even, as the panels show it.
    long long nearest (double x)
    {
        return (long long) std::nearbyint (x);
    }

    // printf keeps the minus of a negative value that rounds to zero ("-0.00"),
    // which would read differently from the same zero approached from above.
    juce::String withoutSignedZero (const juce::String& number)
    {
        // "-0.00" becomes "0.00", while "-0.01" keeps its minus.
        return number.startsWithChar ('-') && number.substring (1).containsOnly ("0.") ? number.substring (1) : number;
    }

    // Shortest form with up to six significant digits and no trailing zeros.
    juce::String general (double x)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.6g", x);
        return withoutSignedZero (text);
    }

    // A "+" before a number shown above zero. The shown number is asked, not
    // the value: 0.4 cents reads "0 ct", as -0.4 and 0 do.
    juce::String withSign (const juce::String& number, double x)
    {
        return x > 0.0 && ! number.containsOnly ("0.") ? "+" + number : number;
    }

    juce::String integer (long long n)
    {
        return juce::String ((juce::int64) n);
    }

    juce::String plainNumber (const ParamSpec& spec, double x)
    {
        // A range with a step of 1 or more shows 3.4 as "3", and a finer one shows it as "3.40".
        return spec.range.interval >= 1.0f ? integer (nearest (x)) : fixedDecimals (x, 2);
    }
}

juce::String fixedDecimals (double x, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, x);
    return withoutSignedZero (text);
}

juce::String formatParamValue (const ParamSpec& spec, float value)
{
    const double x = value;

    switch (spec.unit)
    {
        case unitPercent:
            return integer (nearest (x * 100.0)) + " %";

        case unitSignedPercent:
        {
            // The sign is asked of the rounded percentage, so 0.004 reads "0 %" with no plus.
            const auto n = nearest (x * 100.0);
            return withSign (integer (n), (double) n) + " %";
        }

        case unitHz:
            // 12345 reads "12.3 kHz" and 1500 reads "1.50 kHz". Below that, 0.25 gives "0.25 Hz",
            // 2.5 gives "2.5 Hz" and 440 gives "440 Hz".
            if (x >= 1000.0)
                return fixedDecimals (x / 1000.0, x >= 10000.0 ? 1 : 2) + " kHz";
            // Two decimals below 1 Hz: a slow LFO at 0.02 Hz would read
            // "0.0 Hz" with one, which looks stopped.
            return (x < 1.0 ? fixedDecimals (x, 2) : x < 100.0 ? fixedDecimals (x, 1) : general (x)) + " Hz";

        case unitSemitones:
            return withSign (plainNumber (spec, x), x) + " st";

        case unitCents:
            return withSign (integer (nearest (x)), x) + " ct";

        case unitOctaves:
            return withSign (integer (nearest (x)), x) + " oct";

        case unitMs:
            // 1500 reads "1.50 s", 5 reads "5.0 ms" and 250 reads "250 ms".
            if (x >= 1000.0)
                return fixedDecimals (x / 1000.0, 2) + " s";
            return (x < 10.0 ? fixedDecimals (x, 1) : general (x)) + " ms";

        case unitDb:
            // Anything within 0.01 of the range's bottom is shown as silence.
            if (x <= (double) spec.range.start + 0.01)
                return "-inf dB";
            return withSign (fixedDecimals (x, 1), x) + " dB";

        case unitChoice:
        {
            const int count = spec.choices.size();
            // The index is rounded and clamped into the list. With no choices, index 0 is out of
            // range and the text is empty.
            const int index = count < 2 ? 0 : (int) juce::jlimit<long long> (0, count - 1, nearest (x));
            return index < count ? spec.choices[index] : juce::String();
        }

        case unitVolts:
            return withSign (fixedDecimals (x, 2), x) + " V";

        default:
            // Plain and any unlisted unit fall back to the step-based number.
            return plainNumber (spec, x);
    }
}

} // namespace ovn
