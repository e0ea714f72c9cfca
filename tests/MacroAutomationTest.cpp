// Host automation through the macros, as a listener hears it: a host writes a
// macro's value once per buffer, and a parameter that follows it must glide,
// not step at the buffer rate. Stepping shows as sidebands around a steady
// tone at multiples of the buffer rate.

#include "support/ModuleHarness.h"
#include "support/RackRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>

namespace ovn
{
namespace
{

using test::RackRig;

constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double toneHz = 4.0 * 261.6256;       // the VCO two octaves up: C6, 1046.5 Hz
constexpr int measureOrder = 15;                // 32768 frames, 1.46 Hz bins
constexpr long warmUpFrames = 8192;

// A macro curve over time, as the host's automation lane draws it.
using Curve = std::function<float (double seconds)>;

// What the macro drives: a C6 sine through a resonant ladder whose cutoff
// follows it, or through a VCA whose level follows it.
enum class Scene { ladderCutoff, vcaLevel };

// Renders the scene, the host writing the macro from the curve at the start
// of every buffer of blockSize frames; the left output.
std::vector<float> renderAutomated (Scene scene, int blockSize, const Curve& curve)
{
    RackRig rig (rate);
    const int vco = rig.rack.addModule ("vco", 0, 0);
    const int output = rig.rack.addModule ("output", 1, 0);
    rig.setParam (vco, "octave", 2.0f);

    int shaper = 0;
    if (scene == Scene::ladderCutoff)
    {
        shaper = rig.rack.addModule ("vcf", 0, 20);
        rig.setParam (shaper, "res", 0.8f);
        rig.rack.setParamMacro (shaper, rig.rack.getModule (shaper)->info.findParam ("cutoff"), 0);
        rig.connect (vco, "sin", shaper, "in");
        rig.connect (shaper, "lp", output, "left");
    }
    else
    {
        shaper = rig.rack.addModule ("vca", 0, 20);
        rig.rack.setParamMacro (shaper, rig.rack.getModule (shaper)->info.findParam ("level"), 0);
        rig.connect (vco, "sin", shaper, "in");
        rig.connect (shaper, "out", output, "left");
    }

    const long total = warmUpFrames + (1L << measureOrder);
    for (long done = 0; done < total; done += blockSize)
    {
        rig.macroValues[0] = curve ((double) done / rate);
        rig.block (blockSize);
    }
    return rig.left;
}

// The strongest line within a quarter of the buffer rate of the tone plus or
// minus 1 to 4 times the buffer rate, in dB relative to the tone.
double bufferRateSidebandsDbc (const std::vector<float>& x, int blockSize)
{
    const auto db = test::spectrumDb (x, (size_t) warmUpFrames, measureOrder);
    const double binHz = rate / (double) (1 << measureOrder);
    const double bufferHz = rate / blockSize;
    const auto strongestNear = [&] (double hz, double within)
    {
        double strongest = -300.0;
        for (auto b = (long) std::ceil ((hz - within) / binHz); (double) b * binHz <= hz + within; ++b)
            if (b > 0 && (size_t) b < db.size())
                strongest = std::max (strongest, db[(size_t) b]);
        return strongest;
    };
    const double tone = strongestNear (toneHz, 8.0);
    double worst = -300.0;
    for (int k = 1; k <= 4; ++k)
        for (double side : { -1.0, 1.0 })
            worst = std::max (worst, strongestNear (toneHz + side * k * bufferHz, bufferHz / 4.0));
    return worst - tone;
}

struct Case
{
    const char* what;
    Scene scene;
    Curve curve;
    int blockSize;
    double limitDbc;
};

// The cutoff sweeps up from 224 Hz at a steady 1.6 octaves a second, below
// the tone, whose level on the resonant skirt rises with it; the tremolo
// swings the level between 0.2 and 1 four times a second; the fade takes it
// from full to nothing in a second.
const Curve cutoffSweep = [] (double t) { return 0.35f + 0.16f * (float) t; };
const Curve tremolo = [] (double t) { return 0.6f + 0.4f * (float) std::sin (2.0 * pi * 4.0 * t); };
const Curve fade = [] (double t) { return 1.0f - (float) t; };

// A parameter that stepped once per buffer would read -39, -41 and -36 dBc
// for the sweep, -42, -36 and -29 dBc for the tremolo and -49 dBc for the
// fade. A steady sweep or fade glides without a trace; the tremolo's curve, known only at the buffers'
// starts and joined by straight lines between them, leaves its bends, at
// least 20 dB below the steps.
TEST (MacroAutomation, AParameterFollowingAMacroGlidesAtEveryBufferSize)
{
    const Case cases[] {
        { "ladder cutoff, 256-frame buffers", Scene::ladderCutoff, cutoffSweep, 256, -70.0 },
        { "ladder cutoff, 512-frame buffers", Scene::ladderCutoff, cutoffSweep, 512, -70.0 },
        { "ladder cutoff, 1024-frame buffers", Scene::ladderCutoff, cutoffSweep, 1024, -70.0 },
        { "VCA tremolo, 256-frame buffers", Scene::vcaLevel, tremolo, 256, -62.0 },
        { "VCA tremolo, 512-frame buffers", Scene::vcaLevel, tremolo, 512, -56.0 },
        { "VCA tremolo, 1024-frame buffers", Scene::vcaLevel, tremolo, 1024, -49.0 },
        { "VCA fade, 512-frame buffers", Scene::vcaLevel, fade, 512, -70.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto x = renderAutomated (c.scene, c.blockSize, c.curve);
        ASSERT_TRUE (test::allFinite (x));
        const double sidebands = bufferRateSidebandsDbc (x, c.blockSize);
        std::cout << c.what << ": buffer-rate sidebands " << sidebands << " dBc\n";
        EXPECT_LE (sidebands, c.limitDbc);
    }
}

// A buffer of one sub-block or less has nothing to spread a move over: a
// link moves to the macro's value at the buffer's start, exactly as if the
// parameter had been written there. One tone feeds two copies of the shaper,
// one following macro 1 and one written directly before every buffer, into
// the output's two sides; each buffer moves the curve by more than a
// millionth, so both sides must match bit for bit.
TEST (MacroAutomation, ABufferOfOneSubBlockOrLessSetsTheLinkAtItsStart)
{
    struct Twin { const char* what; const char* type; const char* param; const char* out; Curve curve; };
    const Twin twins[] {
        { "ladder cutoff sweep", "vcf", "cutoff", "lp", cutoffSweep },
        { "VCA fade", "vca", "level", "out", fade },
    };
    for (const auto& twin : twins)
        for (int blockSize : { 32, 16, 7, 1 })
        {
            SCOPED_TRACE (std::string (twin.what) + ", " + std::to_string (blockSize) + "-frame buffers");
            RackRig rig (rate);
            const int vco = rig.rack.addModule ("vco", 0, 0);
            const int linked = rig.rack.addModule (twin.type, 0, 20);
            const int written = rig.rack.addModule (twin.type, 0, 40);
            const int output = rig.rack.addModule ("output", 1, 0);
            rig.setParam (vco, "octave", 2.0f);
            auto& direct = *rig.rack.getModule (written);
            const int param = direct.info.findParam (twin.param);
            if (std::string (twin.type) == "vcf")
            {
                rig.setParam (linked, "res", 0.8f);
                rig.setParam (written, "res", 0.8f);
            }
            rig.rack.setParamMacro (linked, param, 0);
            rig.connect (vco, "sin", linked, "in");
            rig.connect (vco, "sin", written, "in");
            rig.connect (linked, twin.out, output, "left");
            rig.connect (written, twin.out, output, "right");

            for (long done = 0; done < 12000; done += blockSize)
            {
                const float v = twin.curve ((double) done / rate);
                rig.macroValues[0] = v;
                direct.setParamNormalised (param, v);
                rig.block (blockSize);
            }
            ASSERT_GT (test::rms (rig.left), 1e-3f);
            ASSERT_EQ (rig.left.size(), rig.right.size());
            size_t differing = 0;
            for (size_t j = 0; j < rig.left.size(); ++j)
                if (rig.left[j] != rig.right[j])
                    ++differing;
            EXPECT_EQ (differing, 0u);
        }
}

// A slow fade or filter sweep at low latency: the host ramps the macro so
// slowly that each buffer moves it by less than the smallest change the rack
// counts as a move (a millionth). The moves must still add up, so that the
// level ends where the host's ramp ends.
struct SlowRamp
{
    const char* what;
    double sampleRate;
    int blockSize;
    float from, to;
    double seconds;
};

struct SlowRampResult
{
    float finalLevel;
    double levelChangeDb;
};

// The level of a steady tone: its mean square under a Hann window, whose
// weights fade out the ripple that a window of no whole number of periods
// leaves in a plain mean square.
double steadyLevel (const std::vector<float>& x, size_t from, size_t length)
{
    double sum = 0.0, weights = 0.0;
    for (size_t j = 0; j < length; ++j)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / (double) length);
        sum += w * (double) x[from + j] * (double) x[from + j];
        weights += w;
    }
    return std::sqrt (sum / weights);
}

// A sine through a VCA whose LEVEL follows macro 1; the host holds `from` for
// a second, ramps to `to` once per buffer, then holds `to` for a second. The
// output's level in the last half second against the first's after settling.
SlowRampResult renderSlowRamp (const SlowRamp& ramp)
{
    RackRig rig (ramp.sampleRate);
    const int vco = rig.rack.addModule ("vco", 0, 0);
    const int vca = rig.rack.addModule ("vca", 0, 20);
    const int output = rig.rack.addModule ("output", 1, 0);
    rig.setParam (vco, "octave", 2.0f);
    rig.rack.setParamMacro (vca, rig.rack.getModule (vca)->info.findParam ("level"), 0);
    rig.connect (vco, "sin", vca, "in");
    rig.connect (vca, "out", output, "left");

    const auto second = (long) ramp.sampleRate;
    const auto rampFrames = (long) (ramp.seconds * ramp.sampleRate);
    const long total = second + rampFrames + second;
    rig.left.reserve ((size_t) total + (size_t) ramp.blockSize);
    rig.right.reserve ((size_t) total + (size_t) ramp.blockSize);
    for (long done = 0; done < total; done += ramp.blockSize)
    {
        const double progress = juce::jlimit (0.0, 1.0, (double) (done - second) / (double) rampFrames);
        rig.macroValues[0] = (float) (ramp.from + (ramp.to - ramp.from) * progress);
        rig.block (ramp.blockSize);
    }

    const auto half = (size_t) (second / 2);
    const double before = steadyLevel (rig.left, half, half);
    const double after = steadyLevel (rig.left, (size_t) total - half, half);
    return { rig.rack.getModule (vca)->getParam (0), 20.0 * std::log10 (after / before) };
}

// At 32-frame buffers both ramps move less than a millionth a buffer, at 64
// frames the slower one; the others move more, and must arrive as they did.
TEST (MacroAutomation, ASlowRampReachesTheHostsValueAtEveryBufferSize)
{
    const SlowRamp ramps[] {
        { "0.50 to 0.52 in 20 s, 32-frame buffers at 48 kHz", 48000.0, 32, 0.50f, 0.52f, 20.0 },
        { "0.50 to 0.52 in 20 s, 64-frame buffers at 48 kHz", 48000.0, 64, 0.50f, 0.52f, 20.0 },
        { "0.50 to 0.52 in 20 s, 128-frame buffers at 48 kHz", 48000.0, 128, 0.50f, 0.52f, 20.0 },
        { "0.30 to 0.34 in 60 s, 32-frame buffers at 44.1 kHz", 44100.0, 32, 0.30f, 0.34f, 60.0 },
        { "0.30 to 0.34 in 60 s, 64-frame buffers at 44.1 kHz", 44100.0, 64, 0.30f, 0.34f, 60.0 },
        { "0.30 to 0.34 in 60 s, 128-frame buffers at 44.1 kHz", 44100.0, 128, 0.30f, 0.34f, 60.0 },
    };
    for (const auto& ramp : ramps)
    {
        SCOPED_TRACE (ramp.what);
        const auto result = renderSlowRamp (ramp);
        const double expectedDb = 20.0 * std::log10 ((double) ramp.to / (double) ramp.from);
        std::cout << ramp.what << ": LEVEL " << std::setprecision (7) << result.finalLevel
                  << ", output " << std::showpos << result.levelChangeDb << " dB" << std::noshowpos
                  << std::setprecision (6) << "\n";
        EXPECT_NEAR (result.finalLevel, ramp.to, 1.1e-6);
        EXPECT_NEAR (result.levelChangeDb, expectedDb, 1e-4);
    }
}

} // namespace
} // namespace ovn
