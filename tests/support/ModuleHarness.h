#pragma once

// Renders one module on its own, the way the rack does: host blocks cut into
// sub-blocks of at most 32 frames, inputs pulled from source ports (with the
// rack's sanitising), MIDI positioned inside the host block, a transport that
// advances while playing.

#include "engine/Module.h"
#include "engine/ModuleRegistry.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ovn::test
{

// A signal for one input: value of channel `voice` at absolute frame `frame`.
using Signal = std::function<float (int voice, long frame)>;

inline Signal constant (float volts) { return [volts] (int, long) { return volts; }; }

inline Signal sine (double hz, float amplitude, double rate = 48000.0)
{
    return [=] (int, long frame) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) frame / rate); };
}

struct Rendered
{
    // outputs[port][channel] holds every rendered frame of that channel.
    std::vector<std::vector<std::vector<float>>> outputs;
    std::vector<int> channels;   // channel count each output reported last

    const std::vector<float>& out (int port, int channel = 0) const { return outputs[(size_t) port][(size_t) channel]; }
};

class ModuleHarness
{
public:
    explicit ModuleHarness (const juce::String& typeId, double rate = 48000.0)
        : ModuleHarness (createModule (typeId), rate) {}

    ModuleHarness (std::unique_ptr<Module> m, double rate = 48000.0)
        : module (std::move (m)), sampleRate (rate)
    {
        if (module != nullptr)
        {
            module->prepare (rate);
            module->reset();
            sources.resize (module->inputs.size());
            for (auto& out : module->outputs)
                out.connected = true;
        }
    }

    Module& operator*() const { return *module; }
    Module* operator->() const { return module.get(); }

    void setParam (const juce::String& id, float value)
    {
        const int index = module->info.findParam (id);
        jassert (index >= 0);
        module->setParam (index, value);
    }

    void connect (const juce::String& inputId, int channels, Signal signal)
    {
        const int index = module->info.findInput (inputId);
        jassert (index >= 0);
        auto& source = sources[(size_t) index];
        source.port.channels = channels;
        source.signal = std::move (signal);
        module->inputs[(size_t) index].source = &source.port;
    }

    void disconnect (const juce::String& inputId)
    {
        const int index = module->info.findInput (inputId);
        module->inputs[(size_t) index].source = nullptr;
        sources[(size_t) index].signal = nullptr;
    }

    // Queues a MIDI message at an absolute frame of the coming renders.
    void midiAt (long frame, const juce::MidiMessage& message) { pendingMidi.emplace (frame, message); }

    // Renders `frames` frames in host blocks of `hostBlock` frames.
    Rendered render (long frames, int hostBlock = 256)
    {
        Rendered result;
        result.outputs.resize (module->outputs.size());
        for (auto& port : result.outputs)
            port.assign (kMaxVoices, {});
        result.channels.assign (module->outputs.size(), 0);

        long done = 0;
        while (done < frames)
        {
            const int n = (int) std::min<long> (hostBlock, frames - done);
            juce::MidiBuffer midi;
            for (auto it = pendingMidi.begin(); it != pendingMidi.end() && it->first < position + n;)
            {
                midi.addEvent (it->second, (int) (it->first - position));
                it = pendingMidi.erase (it);
            }

            context.sampleRate = sampleRate;
            context.midi = &midi;

            for (int offset = 0; offset < n; offset += kSubBlockFrames)
            {
                const int f = std::min (kSubBlockFrames, n - offset);
                context.offset = offset;
                context.frames = f;
                fillSources (position + offset, f);
                for (auto& in : module->inputs)
                    in.pull (f);
                module->process (context);
                collect (result, f);
                voicesSeen |= module->activeVoices();
            }

            position += n;
            done += n;
            if (context.playing)
                context.ppqPosition += (double) n * context.bpm / (60.0 * sampleRate);
        }
        return result;
    }

    std::unique_ptr<Module> module;
    ProcessContext context;
    double sampleRate;
    long position = 0;
    int voicesSeen = 0;

private:
    struct Source
    {
        OutputPort port;
        Signal signal;
    };

    void fillSources (long start, int frames)
    {
        for (auto& source : sources)
            if (source.signal)
                for (int c = 0; c < source.port.channels; ++c)
                    for (int j = 0; j < frames; ++j)
                        source.port.samples[c][j] = source.signal (c, start + j);
    }

    void collect (Rendered& result, int frames)
    {
        for (size_t o = 0; o < module->outputs.size(); ++o)
        {
            const auto& port = module->outputs[o];
            result.channels[o] = port.channels;
            for (int c = 0; c < kMaxVoices; ++c)
            {
                auto& dest = result.outputs[o][(size_t) c];
                for (int j = 0; j < frames; ++j)
                    dest.push_back (c < port.channels ? port.samples[c][j] : 0.0f);
            }
        }
    }

    std::vector<Source> sources;
    std::multimap<long, juce::MidiMessage> pendingMidi;
};

// Measurement helpers for rendered audio.
float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);
float rms (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);
bool allFinite (const std::vector<float>& x);

// Frequency of a periodic signal from its rising zero crossings (interpolated).
double zeroCrossingFrequency (const std::vector<float>& x, double rate, size_t from = 0);

// Magnitude in dB (relative to full scale 1.0 sine) at `hz`, by a Hann-windowed DFT.
double magnitudeDbAt (const std::vector<float>& x, double hz, double rate, size_t from = 0, size_t length = 0);

// Power spectrum (Hann window, length a power of two) in dB, bins of rate/length.
std::vector<double> spectrumDb (const std::vector<float>& x, size_t from, int order);

} // namespace ovn::test
