#include "modules/dsp/HalfBandOversampler.h"
#include "simd/FloatVec.h"
#include "support/LaneKernelScope.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

namespace ovn
{
namespace
{

constexpr int quads = kMaxVoices / floatVecLanes;
constexpr int maxRows = kSubBlockFrames * 4;

enum SignalKind { noise, sines };

// The running-lane bits of quad q: voices 4 q to 4 q + 3.
std::uint32_t quadLanes (int q)
{
    return 0xfu << (q * floatVecLanes);
}

// What each voice plays: noise with its own seed, or a sine of its own pitch.
float voiceSample (SignalKind kind, int voice, long frame)
{
    if (kind == sines)
        return 4.0f * (float) std::sin (0.013 * (voice + 1) * (double) frame + voice);
    juce::Random r ((juce::int64) (frame * kMaxVoices + voice + 1));
    return r.nextFloat() * 10.0f - 5.0f;
}

// Ours beside the framework's oversampler, one of those per quad as the
// filter ran them before: the same input through both, up and down.
struct Comparison
{
    Comparison (int factor) : up (factor), down (factor)
    {
        for (auto& r : reference)
        {
            r = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) floatVecLanes, (size_t) (factor == 4 ? 2 : 1),
                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
            r->initProcessing ((size_t) kSubBlockFrames);
        }
    }

    void resetQuad (int q)
    {
        up.resetQuad (q);
        down.resetQuad (q);
        reference[q]->reset();
    }

    void resetAll()
    {
        up.reset();
        down.reset();
        for (auto& r : reference)
            r->reset();
    }

    // One block; returns the largest difference seen, up or down.
    float block (SignalKind kind, long start, int frames)
    {
        const int factor = up.factor();
        alignas (16) float in[kSubBlockFrames][kMaxVoices] {};
        alignas (16) float upRows[maxRows][kMaxVoices] {};
        alignas (16) float downRows[kSubBlockFrames][kMaxVoices] {};
        for (int k = 0; k < frames; ++k)
            for (int v = 0; v < kMaxVoices; ++v)
                in[k][v] = voiceSample (kind, v, start + k);

        float worst = 0.0f;
        for (int q = 0; q < quads; ++q)
        {
            float channels[floatVecLanes][kSubBlockFrames];
            const float* pointers[floatVecLanes];
            for (int r = 0; r < floatVecLanes; ++r)
            {
                for (int k = 0; k < frames; ++k)
                    channels[r][k] = in[k][q * floatVecLanes + r];
                pointers[r] = channels[r];
            }
            auto upBlock = reference[q]->processSamplesUp (juce::dsp::AudioBlock<const float> (pointers, (size_t) floatVecLanes, (size_t) frames));
            up.process (quadLanes (q), in, upRows, frames);

            // Something other than the upsampled signal goes back down: a
            // filter result is not a delayed copy of its input.
            for (int r = 0; r < floatVecLanes; ++r)
                for (int i = 0; i < frames * factor; ++i)
                {
                    auto* row = upBlock.getChannelPointer ((size_t) r);
                    worst = std::max (worst, std::abs (row[i] - upRows[i][q * floatVecLanes + r]));
                    row[i] = std::tanh (2.0f * row[i]) + 0.3f * (float) std::sin (0.7 * i);
                    upRows[i][q * floatVecLanes + r] = row[i];
                }

            float outChannels[floatVecLanes][kSubBlockFrames];
            float* outPointers[floatVecLanes];
            for (int r = 0; r < floatVecLanes; ++r)
                outPointers[r] = outChannels[r];
            juce::dsp::AudioBlock<float> outBlock (outPointers, (size_t) floatVecLanes, (size_t) frames);
            reference[q]->processSamplesDown (outBlock);
            down.process (quadLanes (q), upRows, downRows, frames);
            for (int r = 0; r < floatVecLanes; ++r)
                for (int k = 0; k < frames; ++k)
                    worst = std::max (worst, std::abs (outChannels[r][k] - downRows[k][q * floatVecLanes + r]));
        }
        return worst;
    }

    HalfBandUpsampler up;
    HalfBandDownsampler down;
    std::unique_ptr<juce::dsp::Oversampling<float>> reference[quads];
};

TEST (HalfBandOversampler, MatchesTheFrameworkOversampler)
{
    // resetAt: the block before which quad resetQuad (all quads when -1) starts again from rest.
    struct Case { int factor; SignalKind kind; int frames; int resetAt; int resetQuad; };
    const Case cases[] {
        { 2, noise, 32, -1, 0 },
        { 4, noise, 32, -1, 0 },
        { 2, sines, 32, -1, 0 },
        { 4, sines, 32, -1, 0 },
        { 4, sines, 13, -1, 0 },          // short sub-blocks
        { 2, noise, 32, 3, 1 },           // one quad restarts, the others run on
        { 4, sines, 32, 3, 2 },
        { 4, noise, 32, 4, -1 },          // everything restarts
    };
    for (const auto* kernels : test::everyRunnableLaneKernels())
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << kernels->name << ": factor " << c.factor << " kind " << c.kind << " frames "
                                         << c.frames << " reset at " << c.resetAt << " quad " << c.resetQuad);
        const test::LaneKernelScope scope (*kernels);
        Comparison comparison (c.factor);
        float worst = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            if (b == c.resetAt)
            {
                if (c.resetQuad < 0)
                    comparison.resetAll();
                else
                    comparison.resetQuad (c.resetQuad);
            }
            worst = std::max (worst, comparison.block (c.kind, (long) b * c.frames, c.frames));
        }
        EXPECT_LE (worst, 1.0e-5f);
    }
}

void restsAfterResetAndLeavesOtherQuadsAlone()
{
    HalfBandUpsampler up (4);
    alignas (16) float in[kSubBlockFrames][kMaxVoices] {};
    alignas (16) float out[maxRows][kMaxVoices] {};
    for (auto& row : in)
        for (auto& x : row)
            x = 3.0f;
    for (int q = 0; q < quads; ++q)
        up.process (quadLanes (q), in, out, kSubBlockFrames);

    // Silence in: a quad that was reset answers silence at once; one that was
    // not still rings from the step it took.
    for (auto& row : in)
        std::fill (row, row + kMaxVoices, 0.0f);
    up.resetQuad (1);
    for (int q = 0; q < quads; ++q)
        up.process (quadLanes (q), in, out, kSubBlockFrames);
    float restarted = 0.0f, running = 0.0f;
    for (int i = 0; i < kSubBlockFrames * 4; ++i)
        for (int v = 0; v < kMaxVoices; ++v)
        {
            float& peak = v / floatVecLanes == 1 ? restarted : running;
            peak = std::max (peak, std::abs (out[i][v]));
        }
    EXPECT_EQ (restarted, 0.0f);
    EXPECT_GT (running, 0.001f);
}

TEST (HalfBandOversampler, RestsAfterResetAndLeavesOtherQuadsAlone)
{
    for (const auto* kernels : test::everyRunnableLaneKernels())
    {
        SCOPED_TRACE (kernels->name);
        const test::LaneKernelScope scope (*kernels);
        restsAfterResetAndLeavesOtherQuadsAlone();
    }
}

// A quad that sits out a block keeps its state, even beside a quad that runs
// in the same register of a wider kernel: it goes on as if that block had
// never been.
TEST (HalfBandOversampler, QuadsThatDoNotRunKeepTheirState)
{
    for (const auto* kernels : test::everyRunnableLaneKernels())
    {
        SCOPED_TRACE (kernels->name);
        const test::LaneKernelScope scope (*kernels);
        HalfBandUpsampler both (4), first (4), second (4);
        alignas (32) float in[3][kSubBlockFrames][kMaxVoices] {};
        alignas (32) float out[maxRows][kMaxVoices] {}, firstOut[maxRows][kMaxVoices] {}, secondOut[maxRows][kMaxVoices] {};
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < kSubBlockFrames; ++k)
                for (int v = 0; v < kMaxVoices; ++v)
                    in[b][k][v] = voiceSample (noise, v, b * kSubBlockFrames + k);

        // Quad 1 sits out the middle block; quad 0 runs all three.
        both.process (quadLanes (0) | quadLanes (1), in[0], out, kSubBlockFrames);
        both.process (quadLanes (0), in[1], out, kSubBlockFrames);
        both.process (quadLanes (0) | quadLanes (1), in[2], out, kSubBlockFrames);
        for (int b = 0; b < 3; ++b)
            first.process (quadLanes (0), in[b], firstOut, kSubBlockFrames);
        second.process (quadLanes (1), in[0], secondOut, kSubBlockFrames);
        second.process (quadLanes (1), in[2], secondOut, kSubBlockFrames);

        for (int i = 0; i < maxRows; ++i)
            for (int v = 0; v < 2 * floatVecLanes; ++v)
                ASSERT_EQ (out[i][v], v < floatVecLanes ? firstOut[i][v] : secondOut[i][v]) << "row " << i << " voice " << v;
    }
}

} // namespace
} // namespace ovn
