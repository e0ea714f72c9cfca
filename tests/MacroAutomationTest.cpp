// Host automation through the macros, as a listener hears it: a host writes a
// macro's value once per buffer, and a parameter that follows it must glide,
// not step at the buffer rate. Stepping shows as sidebands around a steady
// tone at multiples of the buffer rate.

#include "support/ModuleHarness.h"
#include "support/RackRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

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

} // namespace
} // namespace ovn
