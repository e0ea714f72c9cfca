#include "support/FxSignals.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Index of the largest magnitude in [from, to).
long loudestFrame (const std::vector<float>& x, long from, long to)
{
    long best = from;
    for (long i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

TEST (Delay, DottedEighthAt120BpmEchoesAtExactly18000Frames)
{
    ModuleHarness h ("delay");
    h.setParam ("time", 5.0f);   // 1/8D
    h.setParam ("feedback", 0.0f);
    h.setParam ("pingpong", 0.0f);
    h.setParam ("mix", 1.0f);
    h.connect ("left", 1, impulse (0));
    const auto out = h.render (40000);

    for (long i = 0; i < 40000; ++i)
    {
        const float expected = i == 18000 ? 5.0f : 0.0f;
        ASSERT_EQ (out.out (0)[(size_t) i], expected) << "frame " << i;
        ASSERT_EQ (out.out (1)[(size_t) i], expected) << "frame " << i;
    }
}

TEST (Delay, DivisionsFollowTheTempo)
{
    struct Case { float division; double bpm; long frames; };
    const Case cases[] { { 0, 120.0, 3000 }, { 1, 120.0, 4000 }, { 7, 90.0, 32000 }, { 9, 60.0, 96000 }, { 9, 20.0, 216001 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.frames);
        ModuleHarness h ("delay");
        h.context.bpm = c.bpm;
        h.setParam ("time", c.division);
        h.setParam ("feedback", 0.0f);
        h.setParam ("mix", 1.0f);
        h.connect ("left", 1, impulse (100));
        const auto out = h.render (c.frames + 400);
        EXPECT_EQ (loudestFrame (out.out (0), 0, c.frames + 400), 100 + c.frames);
    }
}

TEST (Delay, PingPongAlternatesSidesStartingLeft)
{
    ModuleHarness h ("delay");
    h.setParam ("time", 7.0f);   // 1/4 = 24000 frames at 120 BPM
    h.setParam ("feedback", 0.5f);
    h.setParam ("tone", 20000.0f);
    h.setParam ("mix", 1.0f);
    h.connect ("left", 1, impulse (0));
    const auto out = h.render (4 * 24000 + 1000);

    for (int echo = 1; echo <= 4; ++echo)
    {
        SCOPED_TRACE (echo);
        const size_t from = (size_t) echo * 24000 - 100, to = from + 1000;
        const bool onLeft = echo % 2 == 1;
        const float loud = peak (out.out (onLeft ? 0 : 1), from, to);
        const float quiet = peak (out.out (onLeft ? 1 : 0), from, to);
        EXPECT_GT (loud, 5.0f * std::pow (0.5f, (float) echo) * 0.5f);
        EXPECT_LT (quiet, 1e-6f);
    }
    EXPECT_EQ (out.out (0)[24000], 5.0f);   // the first echo is the unfiltered input
}

TEST (Delay, TimeChangeGlidesAllTheWayToTheNewDelay)
{
    ModuleHarness h ("delay");
    h.setParam ("time", 7.0f);   // 1/4
    h.setParam ("feedback", 0.0f);
    h.setParam ("mix", 1.0f);
    const long pulseAt = 150000;
    h.connect ("left", 1, impulse (pulseAt));
    h.render (1000);
    h.setParam ("time", 4.0f);   // 1/8: 12000 frames
    const auto out = h.render (pulseAt + 13000 - 1000);

    // Mid-glide the echo time moves: a sine would bend. Long after, the pulse
    // comes back whole, exactly one eighth later.
    const size_t echo = (size_t) (pulseAt + 12000 - 1000);
    EXPECT_EQ (out.out (0)[echo], 5.0f);
    EXPECT_EQ (out.out (0)[echo - 1], 0.0f);
    EXPECT_EQ (out.out (0)[echo + 1], 0.0f);
}

TEST (Delay, FullFeedbackStaysWithinTheSaturatorLimit)
{
    ModuleHarness h ("delay");
    h.setParam ("time", 0.0f);
    h.setParam ("feedback", 0.95f);
    h.setParam ("tone", 20000.0f);
    h.setParam ("pingpong", 0.0f);
    h.setParam ("mix", 1.0f);
    h.connect ("left", 2, until (4800, sine (220.0, 10.0f)));
    const auto out = h.render (96000);
    EXPECT_TRUE (allFinite (out.out (0)));
    EXPECT_LE (peak (out.out (0), 9600), 5.0f);
    EXPECT_GT (peak (out.out (0), 90000), 0.2f);   // still ringing after 2 s
}

struct ReverbSetting { float size, damp, width, mix; };

// The reverb module with these knobs, restarted on them as after a patch
// load, fed `input` on its left jack only.
Rendered reverbOf (ReverbSetting k, Signal input, long frames)
{
    ModuleHarness h ("reverb");
    h.setParam ("size", k.size);
    h.setParam ("damp", k.damp);
    h.setParam ("width", k.width);
    h.setParam ("mix", k.mix);
    prepareAgain (h);
    h.connect ("left", 1, std::move (input));
    return h.render (frames);
}

// The knobs land on the framework's reverb as room size 0.3 to 0.99,
// damping and width as they are, and an equal-power mix: wet sin (mix pi/2)
// x 0.9, dry cos (mix pi/2) x 0.5 (the reverb's unity). The same input
// through a framework reverb set by those formulas must come out the same.
TEST (Reverb, KnobsMapOntoTheRoomAsTheFormulasSay)
{
    const ReverbSetting cases[] {
        { 0.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 0.0f, 1.0f }, { 0.7f, 0.4f, 1.0f, 0.3f },
        { 0.25f, 0.8f, 0.5f, 0.5f }, { 0.5f, 0.2f, 0.3f, 0.0f },
    };
    const auto input = until (2400, noise (2.0f));
    constexpr long frames = 24000;
    for (auto k : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << k.size << " damp " << k.damp << " width " << k.width << " mix " << k.mix);
        const auto out = reverbOf (k, input, frames);

        juce::Reverb reference;
        juce::Reverb::Parameters p;
        const double mix = k.mix * juce::MathConstants<double>::halfPi;
        p.roomSize = k.size * 0.69f + 0.3f;
        p.damping = k.damp;
        p.width = k.width;
        p.wetLevel = (float) (std::sin (mix) * 0.9);
        p.dryLevel = (float) (std::cos (mix) * 0.5);
        p.freezeMode = 0.0f;
        reference.setParameters (p);
        reference.setSampleRate (48000.0);   // starts its smoothing on the values just given
        reference.reset();

        float worst = 0.0f;
        for (long start = 0; start < frames; start += kSubBlockFrames)
        {
            float left[kSubBlockFrames], right[kSubBlockFrames];
            for (int j = 0; j < kSubBlockFrames; ++j)
                left[j] = right[j] = input (0, start + j);
            reference.processStereo (left, right, kSubBlockFrames);
            for (int j = 0; j < kSubBlockFrames; ++j)
            {
                worst = std::max (worst, std::abs (out.out (0)[(size_t) (start + j)] - left[j]));
                worst = std::max (worst, std::abs (out.out (1)[(size_t) (start + j)] - right[j]));
            }
        }
        EXPECT_LT (worst, 1e-4f);
        EXPECT_GT (rms (out.out (0)), 0.001f);
    }
}

// What a listener hears of the mapping: a bigger room rings longer, more
// damping darkens the tail, and width 0 makes a mono input's reverb mono.
TEST (Reverb, SizeLengthensDampDarkensAndWidthSpreadsTheTail)
{
    // Frames until an impulse's tail has fallen 40 dB below its loudest 10 ms.
    const auto ringFrames = [] (float size)
    {
        const auto out = reverbOf ({ size, 0.4f, 1.0f, 1.0f }, impulse (0), 300000);
        const auto& x = out.out (0);
        float loudest = 0.0f;
        size_t last = 0;
        for (size_t w = 0; w + 480 <= x.size(); w += 480)
            loudest = std::max (loudest, rms (x, w, w + 480));
        for (size_t w = 0; w + 480 <= x.size(); w += 480)
            if (rms (x, w, w + 480) > loudest * 0.01f)
                last = w;
        return (double) last;
    };
    const double small = ringFrames (0.0f), middle = ringFrames (0.5f), large = ringFrames (1.0f);
    EXPECT_GT (middle, 1.5 * small);
    EXPECT_GT (large, 2.0 * middle);

    // Share of the tail's level above 4 kHz, in dB, half a second after the input stops.
    const auto brightnessDb = [] (float damp)
    {
        const auto out = reverbOf ({ 0.7f, damp, 1.0f, 1.0f }, until (4800, noise (2.0f)), 4800 + 24000 + 16384);
        const auto db = spectrumDb (out.out (0), 4800 + 24000, 14);
        const double binHz = 48000.0 / 16384.0;
        double high = 0.0, all = 0.0;
        for (size_t bin = 1; bin < db.size(); ++bin)
        {
            const double power = std::pow (10.0, db[bin] / 10.0);
            all += power;
            high += (double) bin * binHz > 4000.0 ? power : 0.0;
        }
        return 10.0 * std::log10 (high / all);
    };
    EXPECT_LT (brightnessDb (1.0f), brightnessDb (0.0f) - 15.0);

    const auto narrow = reverbOf ({ 0.7f, 0.4f, 0.0f, 1.0f }, until (2400, noise (2.0f)), 24000);
    EXPECT_EQ (narrow.out (0), narrow.out (1));
    const auto wide = reverbOf ({ 0.7f, 0.4f, 1.0f, 1.0f }, until (2400, noise (2.0f)), 24000);
    double product = 0.0, left = 0.0, right = 0.0;
    for (size_t i = 2400; i < 24000; ++i)
    {
        product += (double) wide.out (0)[i] * wide.out (1)[i];
        left += (double) wide.out (0)[i] * wide.out (0)[i];
        right += (double) wide.out (1)[i] * wide.out (1)[i];
    }
    EXPECT_LT (std::abs (product) / std::sqrt (left * right), 0.3);
}

TEST (Reverb, FreezeHoldsTheTailWithinOneDecibelForTwoSeconds)
{
    struct Case { float freeze; bool holds; };
    for (auto c : { Case { 1.0f, true }, Case { 0.0f, false } })
    {
        SCOPED_TRACE (c.freeze);
        ModuleHarness h ("reverb");
        h.setParam ("mix", 1.0f);
        h.setParam ("size", 0.5f);
        prepareAgain (h);
        h.connect ("left", 1, noise (2.0f));
        h.render (24000);
        h.setParam ("freeze", c.freeze);
        h.render (4800);
        h.connect ("left", 1, constant (0.0f));
        const auto tail = h.render (96000);

        float loudest = 0.0f, quietest = 1e9f;
        for (size_t w = 0; w + 4800 <= 96000; w += 4800)
        {
            const float level = rms (tail.out (0), w, w + 4800);
            loudest = std::max (loudest, level);
            quietest = std::min (quietest, level);
        }
        const double spreadDb = 20.0 * std::log10 (loudest / quietest);
        if (c.holds)
            EXPECT_LT (spreadDb, 1.0);
        else
            EXPECT_GT (spreadDb, 20.0);
        EXPECT_GT (quietest, c.holds ? 0.1f : 0.0f);
    }
}

TEST (Reverb, FullMixIsOnlyTheReverberatedSignal)
{
    ModuleHarness h ("reverb");
    h.setParam ("mix", 1.0f);
    prepareAgain (h);
    h.connect ("left", 1, impulse (0));
    const auto out = h.render (4800);
    // The shortest comb is over 1000 frames long: nothing comes out before it.
    EXPECT_LT (std::abs (out.out (0)[0]), 1e-6f);
    EXPECT_LT (peak (out.out (0), 0, 1000), 1e-6f);
    EXPECT_GT (peak (out.out (0), 1000, 4800), 0.01f);
}

} // namespace
} // namespace ovn
