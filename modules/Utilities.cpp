/*
 * Defines three small control modules: LOGIC, SLEW and OFFSET. Each builds its descriptor once, on
 * the first call to info(). Each process call takes the voice count from the inputs and works one
 * voice at a time over the sub-block. Only SLEW keeps signal state between blocks, one value per
 * voice. OFFSET smooths its knobs with ParamRamps that are started afresh on every block.
 */
#include "ModuleTypes.h"

#include <cmath>

namespace ovn
{
namespace
{

//==============================================================================
// Logic: two gates combined at the 1 V threshold, 0 or 10 V out.

constexpr float gateThreshold = 1.0f;
constexpr float gateHigh = 10.0f;

ModuleInfo buildLogicInfo()
{
    ModuleInfo i;
    i.typeId = "logic";
    i.shortName = "LOGIC";
    i.title = "GATES";
    i.category = "Utilities";
    i.widthHP = 6;
    i.scheme = 0;
    i.colour = 0xFFFF5FA2;
    i.inputs = { { "a", "A", 9.0f, 33.0f }, { "b", "B", 21.5f, 33.0f } };
    i.outputs = { { "and", "AND", 9.0f, 64.0f }, { "or", "OR", 21.5f, 64.0f },
                  { "xor", "XOR", 9.0f, 90.0f }, { "not", "NOT A", 21.5f, 90.0f } };
    return i;
}

class LogicModule final : public Module
{
public:
    LogicModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildLogicInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        enum { inA, inB };
        enum { andOut, orOut, xorOut, notOut };

        const int frames = context.frames;
        const int voices = voiceCountFromInputs();
        setOutputChannels (voices);

        // An unpatched input reads silence, which is below the threshold: low.
        for (int v = 0; v < voices; ++v)
        {
            const float* a = inputs[inA].read (v);
            const float* b = inputs[inB].read (v);
            float* andV = outputs[andOut].channel (v);
            float* orV = outputs[orOut].channel (v);
            float* xorV = outputs[xorOut].channel (v);
            float* notV = outputs[notOut].channel (v);

            for (int j = 0; j < frames; ++j)
            {
                // The threshold is inclusive: exactly 1.0 V counts as high and 0.99 V as low.
                const bool highA = a[j] >= gateThreshold;
                const bool highB = b[j] >= gateThreshold;
                andV[j] = (highA && highB) ? gateHigh : 0.0f;
                orV[j] = (highA || highB) ? gateHigh : 0.0f;
                xorV[j] = (highA != highB) ? gateHigh : 0.0f;
                // NOT follows input A alone; B plays no part in it.
                notV[j] = highA ? 0.0f : gateHigh;
            }
        }
    }
};

//==============================================================================
// Slew: limits how fast each voice may rise and fall.

enum SlewParam { riseTime, fallTime, slewShape };

ModuleInfo buildSlewInfo()
{
    const Range timeRange (0.0f, 5000.0f, 0.0f, 0.3f);

    ModuleInfo i;
    i.typeId = "slew";
    i.shortName = "SLEW";
    i.title = "LIMITER";
    i.category = "Utilities";
    i.widthHP = 6;
    i.scheme = 2;
    i.colour = 0xFF7FD8FF;
    i.params.push_back ({ "rise", "RISE", timeRange, 100.0f, unitMs, knobMedium, 15.24f, 30.0f });
    i.params.push_back ({ "fall", "FALL", timeRange, 100.0f, unitMs, knobMedium, 15.24f, 51.0f });
    i.params.push_back ({ kindToggle, "shape", "SHAPE", { "LIN", "EXP" }, 0, 15.24f, 68.0f });
    i.inputs = { { "in", "IN", 15.24f, 86.0f } };
    i.outputs = { { "out", "OUT", 15.24f, 107.0f } };
    return i;
}

// How far one sample may move for a given slew time. Both forms land exactly on
// the input when they are not limiting, so a time of 0 passes the input through.
struct SlewRate
{
    float maxStep = 1.0e9f;   // linear: volts per sample, a 10 V swing takes the set time
    // Worked example: 100 ms at 48 kHz is 4800 samples, which gives maxStep 10/4800 ≈ 0.00208 V
    // and keep exp(-4.6/4800) ≈ 0.99904. Because exp(-4.6) ≈ 0.01, about 1 % of the gap is left
    // after 4800 samples.
    float keep = 0.0f;        // exponential: share of the distance left after a sample,
                              // so that 99 % of a step is covered in the set time

    static SlewRate forTime (float ms, double sampleRate) noexcept
    {
        const double samples = (double) ms * 0.001 * sampleRate;
        // The negated test also sends a NaN time to the default rate, where maxStep 1e9 never
        // limits and keep 0 lands on the input.
        if (! (samples > 0.0))
            return {};
        return { (float) (10.0 / samples), (float) std::exp (-4.6 / samples) };
    }
};

class SlewModule final : public Module
{
public:
    SlewModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildSlewInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int voices = voiceCountFromInputs();
        outputs[0].channels = voices;

        // Rise and fall are worked out separately, so a voice may move up and down at different
        // speeds.
        const auto rise = SlewRate::forTime (getParam (riseTime), sampleRate);
        const auto fall = SlewRate::forTime (getParam (fallTime), sampleRate);
        const bool exponential = getParam (slewShape) > 0.5f;

        for (int v = 0; v < voices; ++v)
        {
            const float* x = inputs[0].read (v);
            float* out = outputs[0].channel (v);
            // Each voice continues from the value it ended the last block on, held per voice index
            // in last.
            float y = last[v];

            if (exponential)
            {
                for (int j = 0; j < frames; ++j)
                {
                    // Keep is chosen by direction. With keep 0.5, y 0 and an input of 4, y becomes
                    // 2, then 3, then 3.5, so each sample halves the remaining gap.
                    y = x[j] - (x[j] - y) * (x[j] > y ? rise.keep : fall.keep);
                    out[j] = y;
                }
            }
            else
            {
                for (int j = 0; j < frames; ++j)
                {
                    const float d = x[j] - y;
                    // A gap larger than one step moves y by exactly one step; a smaller gap snaps
                    // y onto the input, so the output never overshoots.
                    y = d > rise.maxStep ? y + rise.maxStep : (d < -fall.maxStep ? y - fall.maxStep : x[j]);
                    out[j] = y;
                }
            }
            last[v] = y;
        }
    }

private:
    float last[kMaxVoices] {};
};

//==============================================================================
// Offset: two attenuverters with offset; an unpatched channel is a constant source.

constexpr int offsetChannels = 2;

ModuleInfo buildOffsetInfo()
{
    ModuleInfo i;
    i.typeId = "offset";
    i.shortName = "OFFSET";
    i.title = "ATTENUVERTER";
    i.category = "Utilities";
    i.widthHP = 8;
    i.scheme = 1;
    i.colour = 0xFF6C63FF;

    for (int n = 1; n <= offsetChannels; ++n)
    {
        const auto suffix = juce::String (n);
        const float knobY = n == 1 ? 29.0f : 73.0f;
        const float jackY = n == 1 ? 48.0f : 92.0f;
        i.params.push_back ({ "amount" + suffix, "AMOUNT", Range (-1.0f, 1.0f), 1.0f, unitSignedPercent, knobMedium, 11.0f, knobY });
        i.params.push_back ({ "offset" + suffix, "OFFSET", Range (-5.0f, 5.0f), 0.0f, unitVolts, knobMedium, 29.6f, knobY });
        i.inputs.push_back ({ "in" + suffix, "IN " + suffix, 11.0f, jackY });
        i.outputs.push_back ({ "out" + suffix, "OUT " + suffix, 29.6f, jackY });
    }
    return i;
}

class OffsetModule final : public Module
{
public:
    OffsetModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildOffsetInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;

        for (int n = 0; n < offsetChannels; ++n)
        {
            // Ramps are paired by channel, amount at 2n and offset at 2n+1, which matches the
            // parameter order pushed for each channel in buildOffsetInfo.
            auto& amount = ramps[2 * n];
            auto& offset = ramps[2 * n + 1];
            amount.begin (getParam (2 * n), frames);
            offset.begin (getParam (2 * n + 1), frames);

            const auto& in = inputs[(size_t) n];
            auto& out = outputs[(size_t) n];
            // An unpatched input still yields one output channel, carrying the offset alone as a
            // constant.
            out.channels = juce::jmax (1, in.channels);

            for (int v = 0; v < out.channels; ++v)
            {
                float* dest = out.channel (v);
                if (in.isConnected())
                {
                    const float* x = in.read (v);
                    for (int j = 0; j < frames; ++j)
                        dest[j] = amount.at (j) * x[j] + offset.at (j);
                }
                else
                {
                    for (int j = 0; j < frames; ++j)
                        dest[j] = offset.at (j);
                }
            }
        }
    }

private:
    ParamRamp ramps[2 * offsetChannels];
};

} // namespace

const ModuleInfo& logicModuleInfo()          { return LogicModule::info(); }
std::unique_ptr<Module> createLogicModule()  { return std::make_unique<LogicModule>(); }

const ModuleInfo& slewModuleInfo()           { return SlewModule::info(); }
std::unique_ptr<Module> createSlewModule()   { return std::make_unique<SlewModule>(); }

const ModuleInfo& offsetModuleInfo()         { return OffsetModule::info(); }
std::unique_ptr<Module> createOffsetModule() { return std::make_unique<OffsetModule>(); }

} // namespace ovn
