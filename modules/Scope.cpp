#include "Scope.h"
#include "ModuleTypes.h"

#include <atomic>
#include <memory>

namespace ovn
{
namespace
{

constexpr int traces = 2;

ModuleInfo buildScopeInfo()
{
    ModuleInfo i;
    i.typeId = "scope";
    i.shortName = "SCOPE";
    i.title = "OSCILLOSCOPE";
    i.category = "Utilities";
    i.widthHP = 12;
    i.scheme = 0;
    i.colour = 0xFF53E07A;
    // The screen applies these when it draws; the module never reads them.
    i.params.push_back ({ "time", "TIME", logRange (1.0f, 500.0f), 20.0f, unitMs, knobMedium, 14.0f, 77.0f });
    i.params.push_back ({ "gain", "GAIN", logRange (0.25f, 8.0f), 1.0f, unitPlain, knobMedium, 30.48f, 77.0f });
    i.params.push_back ({ kindToggle, "trigger", "LOCK", { "OFF", "ON" }, 1, 47.0f, 77.0f });
    i.inputs = { { "a", "A", 14.0f, 96.0f }, { "b", "B", 47.0f, 96.0f } };
    i.outputs = { { "a", "A", 14.0f, 112.0f }, { "b", "B", 47.0f, 112.0f } };
    i.displays = { { displayScope, 4.5f, 15.5f, 51.96f, 50.0f } };
    return i;
}

// A pass-through that records the voice sum of each input for the screen.
class ScopeModule final : public Module, public ScopeSource
{
public:
    ScopeModule() : Module (info())
    {
        for (auto& ring : rings)
            ring.reset (new std::atomic<float>[(size_t) ringSize]());   // zeros
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildScopeInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        screenRate.store (newSampleRate, std::memory_order_relaxed);
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int start = writeIndex.load (std::memory_order_relaxed);

        for (int t = 0; t < traces; ++t)
        {
            const auto& in = inputs[(size_t) t];
            auto& out = outputs[(size_t) t];
            out.channels = juce::jmax (1, in.channels);
            for (int c = 0; c < out.channels; ++c)
            {
                const float* src = in.read (c);
                std::copy (src, src + frames, out.channel (c));
            }

            alignas (32) float sum[kSubBlockFrames] {};
            for (int c = 0; c < juce::jmin (in.channels, kMaxVoices); ++c)
                for (int j = 0; j < frames; ++j)
                    sum[j] += in.samples[c][j];

            // Relaxed stores are plain moves: no fence, no slower than floats.
            std::atomic<float>* ring = rings[t].get();
            for (int j = 0; j < frames; ++j)
                ring[(start + j) & ringMask].store (sum[j], std::memory_order_relaxed);
        }

        // Published after the frames, so the screen never reads ahead of them.
        writeIndex.store ((start + frames) & ringMask, std::memory_order_release);
    }

    const std::atomic<float>* getBuffer (int trace) const override { return rings[juce::jlimit (0, traces - 1, trace)].get(); }
    int getWritePosition() const override     { return writeIndex.load (std::memory_order_acquire); }
    double getSampleRate() const override     { return screenRate.load (std::memory_order_relaxed); }

private:
    std::unique_ptr<std::atomic<float>[]> rings[traces];
    std::atomic<int> writeIndex { 0 };
    // The rate as the screen sees it: a host may prepare on its own thread
    // while the screen reads.
    std::atomic<double> screenRate { 48000.0 };
};

} // namespace

const ModuleInfo& scopeModuleInfo()          { return ScopeModule::info(); }
std::unique_ptr<Module> createScopeModule()  { return std::make_unique<ScopeModule>(); }

} // namespace ovn
