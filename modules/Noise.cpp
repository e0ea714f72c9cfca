#include "ModuleTypes.h"

namespace ovn
{
namespace
{

enum Output { whiteOut, pinkOut, redOut };

constexpr float whiteVolts = 5.0f;
constexpr float pinkVolts = 0.11f * 5.0f;
// The integrator's state has an RMS near 0.29: this keeps red at about 1 V RMS
// with peaks inside the 5 V audio range, level with pink (a gain of 17.5 gave
// 5 V RMS and peaks near 25 V).
constexpr float redVolts = 0.7f * 5.0f;

ModuleInfo buildNoiseInfo()
{
    ModuleInfo i;
    i.typeId = "noise";
    i.shortName = "NOISE";
    i.title = "SOURCE";
    i.category = "Sound sources";
    i.widthHP = 4;
    i.scheme = 4;
    i.colour = 0xFFE9E4DA;
    i.outputs = { { "white", "WHITE", 10.16f, 56.0f },
                  { "pink", "PINK", 10.16f, 80.0f },
                  { "red", "RED", 10.16f, 104.0f } };
    return i;
}

// White, pink and red noise from one generator, always running so that
// patching an output never starts from a cold filter.
class NoiseModule final : public Module
{
public:
    NoiseModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildNoiseInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        float* white = outputs[whiteOut].channel (0);
        float* pink = outputs[pinkOut].channel (0);
        float* red = outputs[redOut].channel (0);

        for (int j = 0; j < context.frames; ++j)
        {
            const float w = 2.0f * random.nextFloat() - 1.0f;

            // Paul Kellet's refined filter: a sum of one-pole lowpasses whose
            // corners are spread so the sum falls 3 dB per octave.
            b0 = 0.99886f * b0 + 0.0555179f * w;
            b1 = 0.99332f * b1 + 0.0750759f * w;
            b2 = 0.969f * b2 + 0.153852f * w;
            b3 = 0.8665f * b3 + 0.3104856f * w;
            b4 = 0.55f * b4 + 0.5329522f * w;
            b5 = -0.7616f * b5 - 0.016898f * w;
            const float p = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * w;
            b6 = 0.115926f * w;

            redState = 0.995f * redState + 0.05f * w;

            white[j] = whiteVolts * w;
            pink[j] = pinkVolts * p;
            red[j] = redVolts * redState;
        }

        for (auto& out : outputs)
            out.channels = 1;
    }

private:
    juce::Random random { nextModuleSeed() };
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f, b6 = 0.0f;
    float redState = 0.0f;
};

} // namespace

const ModuleInfo& noiseModuleInfo()          { return NoiseModule::info(); }
std::unique_ptr<Module> createNoiseModule()  { return std::make_unique<NoiseModule>(); }

} // namespace ovn
