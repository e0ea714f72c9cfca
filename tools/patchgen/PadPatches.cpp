// Pads: slow, wide chords that hold and move; every pad ends in a chorus
// and a reverb; the chorus makes them wide.
//
// Their reverbs are narrow (WIDTH well below 1) and no wetter than they need
// be: the reverb's left and right sides answer any one pitch unevenly, so a
// held tone in a wide, wet room leans left on one key and right on the next.
// Narrowed this way, a held note's sides stay within 3 dB of each other
// from C3 to C6 (ovn_levels measures it).
//
// Rows: 0 the MIDI IN and the sound sources, 1 filter and amplifier,
// 2 envelopes and modulation, 3 effects and the output.

#include "FactoryBook.h"
#include "PatchParts.h"

namespace ovn::patchgen
{
namespace
{

// The common end of a pad: chorus, then reverb, then the output.
std::vector<int> chorusAndReverb (PatchSketch& s, int from, const char* left, const char* right,
                                  const ParamList& chorus, const ParamList& reverb, float outputDb,
                                  std::initializer_list<Stage> before = {})
{
    std::vector<Stage> stages (before);
    stages.push_back ({ "chorus", chorus });
    stages.push_back ({ "reverb", reverb });
    return effectsToOutput (s, from, left, right, stages, outputDb);
}

// Unison saws under a resonant ladder that a very slow LFO opens and
// closes, through a jet flanger.
void analogSweep (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int vco = s.add ("vco", 0, { { "unison", 0.45f }, { "drift", 0.35f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "saw",
                                 { { "cutoff", 260.0f }, { "res", 0.45f }, { "cv", 0.45f }, { "keytrack", 0.3f } },
                                 envelope (600, 1000, 1.0f, 1800));
    const int sweep = s.add ("lfo", 2, { { "rate", 0.08f }, { "range", on } });
    s.wire (sweep, "tri", v.vcf, "cv");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.35f }, { "depth", 0.5f }, { "mix", 0.35f } },
                     { { "size", 0.8f }, { "width", 0.4f }, { "mix", 0.24f } }, -19.5f,
                     { { "flanger", { { "rate", 0.08f }, { "depth", 0.6f }, { "feedback", 0.5f }, { "mix", 0.3f } } } });
}

// Soft saws and a veil of pink noise; the filter breathes in and out.
void breathingPad (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int saws = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 0.1f }, { "level2", 0.8f },
                                         { "unison", 0.3f }, { "detune", 15.0f }, { "spread", 0.7f } });
    const int noise = s.add ("noise", 0);
    const int mix = s.add ("mixer", 0, { { "level1", 0.8f }, { "level2", 0.12f } });
    s.wire (midi, "voct", saws, "voct");
    s.wire (saws, "mono", mix, "in1");
    s.wire (noise, "pink", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 500.0f }, { "res", 0.25f }, { "cv", 0.4f }, { "keytrack", 0.4f },
                                   { "slope", slope12 } },
                                 envelope (900, 1000, 1.0f, 1600));
    const int breath = s.add ("lfo", 2, { { "rate", 0.12f }, { "range", on } });
    s.wire (breath, "sin", v.vcf, "cv");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.3f }, { "depth", 0.5f }, { "mix", 0.4f } },
                     { { "size", 0.75f }, { "width", 0.3f }, { "mix", 0.24f } }, -16.5f);
}

// A resonant wavetable an octave down over a saw two octaves down, the
// filter and the table drifting by chance: dark, slowly shifting. The chance
// moves its loudest moments by a few dB from one start to the next.
void darkDrone (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (6) } });
    const int table = s.add ("wavetable", 0, { { "table", resoBank }, { "position", 0.2f }, { "octave", -1.0f },
                                               { "poscv", 0.3f }, { "unison", 0.3f }, { "drift", 0.3f } });
    const int low = s.add ("vco", 0, { { "octave", -2.0f }, { "drift", 0.4f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.5f } });
    playPitch (s, midi, { table, low });
    s.wire (table, "out", mix, "in1");
    s.wire (low, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 300.0f }, { "res", 0.6f }, { "cv", 0.3f }, { "keytrack", 0.3f } },
                                 envelope (1500, 2000, 1.0f, 3000));
    const int chance = s.add ("random", 2, { { "rate", 0.3f }, { "lock", 0.0f } });
    s.wire (chance, "smooth", v.vcf, "cv");
    s.wire (chance, "smooth", table, "pos");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.2f }, { "depth", 0.7f }, { "mix", 0.55f } },
                     { { "size", 0.95f }, { "damp", 0.7f }, { "width", 0.1f }, { "mix", 0.36f } }, -19.0f);
}

// Scattered spectral partials and a whisper of high noise, spun into a
// grain cloud an octave up and a huge reverb; Macro 1 freezes the reverb.
void frozenAir (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (6) } });
    const int table = s.add ("wavetable", 0, { { "table", spectralBank }, { "position", 0.3f }, { "poscv", 0.4f },
                                               { "unison", 0.4f }, { "drift", 0.3f } });
    const int noise = s.add ("noise", 0);
    s.wire (midi, "voct", table, "voct");

    // The partials are softened by a tracking low-pass; the noise is a
    // narrow band far above them.
    const int tone = s.add ("vcf", 1, { { "cutoff", 2500.0f }, { "res", 0.15f }, { "keytrack", 0.5f },
                                        { "slope", slope12 } });
    const int air = s.add ("vcf", 1, { { "type", svf }, { "cutoff", 6000.0f }, { "res", 0.5f }, { "keytrack", 0.0f },
                                       { "slope", slope12 } });
    const int mix = s.add ("mixer", 1, { { "level1", 0.8f }, { "level2", 0.15f } });
    const int vca = s.add ("vca", 1);
    s.wire (table, "out", tone, "in");
    s.wire (midi, "voct", tone, "key");
    s.wire (noise, "white", air, "in");
    s.wire (tone, "lp", mix, "in1");
    s.wire (air, "bp", mix, "in2");
    s.wire (mix, "out", vca, "in");

    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (1200, 1000, 1.0f, 2500));
    const int drift = s.add ("lfo", 2, { { "rate", 0.07f } });
    s.wire (amp, "env", vca, "cv");
    s.wire (drift, "sin", table, "pos");

    const auto fx = chorusAndReverb (s, vca, "out", nullptr, { { "rate", 0.2f }, { "depth", 0.5f }, { "mix", 0.4f } },
                                     { { "size", 0.92f }, { "damp", 0.3f }, { "width", 0.3f }, { "mix", 0.36f },
                                       { "freeze", off } },
                                     -10.5f,
                                     { { "grain", { { "size", 200.0f }, { "density", 18.0f }, { "pitch", 12.0f },
                                                    { "spray", 0.5f }, { "mix", 0.4f } } } });
    s.macro (fx.back(), "freeze", 0);
}

// Sines a little FM apart, a glassy chime that swells and shimmers.
void glassPad (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int glass = s.add ("osc3", 0, { { "wave1", sine }, { "wave2", sine }, { "oct2", 2.0f }, { "level2", 0.15f },
                                          { "wave3", sine }, { "oct3", 1.0f }, { "tune3", 7.0f }, { "level3", 0.0f },
                                          { "fm21", 0.28f }, { "fm32", 0.1f },
                                          { "unison", 0.3f }, { "detune", 8.0f }, { "spread", 0.8f } });
    s.wire (midi, "voct", glass, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (400, 1500, 0.85f, 2000));
    s.wire (glass, "mono", vca, "in");
    s.wire (amp, "env", vca, "cv");
    chorusAndReverb (s, vca, "out", nullptr, { { "rate", 0.25f }, { "depth", 0.7f }, { "mix", 0.55f } },
                     { { "size", 0.85f }, { "damp", 0.3f }, { "width", 0.1f }, { "mix", 0.28f } }, -21.0f);
}

// A saw and a slowly pulse-width-modulated square an octave down, a
// gentle ladder and the deep, wide chorus of the classic polysynth.
void junoPad (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int a = s.add ("vco", 0, { { "drift", 0.2f } });
    const int b = s.add ("vco", 0, { { "octave", -1.0f }, { "pwm", 0.4f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.5f } });
    playPitch (s, midi, { a, b });
    s.wire (a, "saw", mix, "in1");
    s.wire (b, "sqr", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 900.0f }, { "res", 0.15f }, { "cv", 0.2f }, { "keytrack", 0.5f } },
                                 envelope (250, 1000, 0.9f, 1400));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (300, 1500, 0.6f, 1500));
    const int pwm = s.add ("lfo", 2, { { "rate", 0.6f } });
    s.wire (pwm, "tri", b, "pwm");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.5f }, { "depth", 0.7f }, { "mix", 0.5f } },
                     { { "size", 0.6f }, { "width", 0.6f }, { "mix", 0.16f } }, -16.5f);
}

// Two pulse-width-modulated squares and a vowel wavetable that slowly
// changes its vowel: a synthetic choir.
void pwmChoir (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int a = s.add ("vco", 0, { { "pwm", 0.5f } });
    const int b = s.add ("vco", 0, { { "fine", 8.0f }, { "pwm", 0.5f } });
    const int vowels = s.add ("wavetable", 0, { { "table", vocalBank }, { "position", 0.3f }, { "poscv", 0.5f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.5f }, { "level2", 0.5f }, { "level3", 0.6f } });
    playPitch (s, midi, { a, b, vowels });
    s.wire (a, "sqr", mix, "in1");
    s.wire (b, "sqr", mix, "in2");
    s.wire (vowels, "out", mix, "in3");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 1800.0f }, { "res", 0.15f }, { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (500, 1000, 1.0f, 1500));
    const int slow = s.add ("lfo", 2, { { "rate", 0.35f } });
    const int slower = s.add ("lfo", 2, { { "rate", 0.27f } });
    s.wire (slow, "tri", a, "pwm");
    s.wire (slower, "tri", b, "pwm");
    s.wire (slow, "sin", vowels, "pos");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.4f }, { "depth", 0.5f }, { "mix", 0.4f } },
                     { { "size", 0.8f }, { "width", 0.25f }, { "mix", 0.24f } }, -23.0f);
}

// A soft saw pad with a sine an octave up, a grain cloud an octave higher
// still and a long bright reverb: it glitters above the chord.
void shimmer (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int tone = s.add ("osc3", 0, { { "wave1", saw }, { "level1", 0.7f }, { "wave2", sine }, { "oct2", 1.0f },
                                         { "level2", 0.5f }, { "unison", 0.3f }, { "detune", 10.0f },
                                         { "spread", 0.8f } });
    s.wire (midi, "voct", tone, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), tone, "mono",
                                 { { "cutoff", 1500.0f }, { "res", 0.1f }, { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (700, 1000, 1.0f, 2000));
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.3f }, { "depth", 0.6f }, { "mix", 0.5f } },
                     { { "size", 0.9f }, { "damp", 0.2f }, { "width", 0.15f }, { "mix", 0.36f } }, -16.0f,
                     { { "grain", { { "size", 160.0f }, { "density", 24.0f }, { "pitch", 12.0f }, { "spray", 0.35f },
                                    { "mix", 0.5f } } } });
}

// Seven detuned saws spread across the stereo field, each side with its own
// filter, an LFO opening one while it closes the other.
void stereoWide (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int saws = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 0.1f }, { "level2", 0.8f },
                                         { "unison", 0.6f }, { "detune", 25.0f }, { "spread", 1.0f },
                                         { "drift", 0.3f } });
    s.wire (midi, "voct", saws, "voct");

    const ParamList filter { { "cutoff", 1200.0f }, { "res", 0.2f }, { "cv", 0.25f }, { "keytrack", 0.5f },
                             { "slope", slope12 } };
    const int left = s.add ("vcf", 1, filter);
    const int right = s.add ("vcf", 1, filter);
    s.set (right, "cv", -0.25f);
    const int vcaLeft = s.add ("vca", 1);
    const int vcaRight = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (500, 1000, 1.0f, 1800));
    // One sweep every four seconds: a held chord leans left and right in
    // turn, never to one side for long.
    const int motion = s.add ("lfo", 2, { { "rate", 0.25f } });

    s.wire (saws, "left", left, "in");
    s.wire (saws, "right", right, "in");
    s.wire (midi, "voct", left, "key");
    s.wire (midi, "voct", right, "key");
    s.wire (motion, "sin", left, "cv");
    s.wire (motion, "sin", right, "cv");
    s.wire (left, "lp", vcaLeft, "in");
    s.wire (right, "lp", vcaRight, "in");
    s.wire (amp, "env", vcaLeft, "cv");
    s.wire (amp, "env", vcaRight, "cv");

    const int chorus = s.add ("chorus", 3, { { "rate", 0.35f }, { "depth", 0.6f }, { "mix", 0.4f } });
    s.wire (vcaLeft, "out", chorus, "left");
    s.wire (vcaRight, "out", chorus, "right");
    effectsToOutput (s, chorus, "left", "right",
                     { { "reverb", { { "size", 0.8f }, { "width", 0.25f }, { "mix", 0.24f } } } },
                     -17.5f);
}

// Unison saws with a slow attack, a little vibrato and a lush ensemble
// chorus: the string machine.
void warmStrings (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int vco = s.add ("vco", 0, { { "unison", 0.35f }, { "drift", 0.3f }, { "fm", 0.003f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "saw",
                                 { { "cutoff", 1400.0f }, { "res", 0.1f }, { "cv", 0.15f }, { "keytrack", 0.6f },
                                   { "slope", slope12 } },
                                 envelope (350, 800, 0.9f, 900));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (400, 1000, 0.7f, 900));
    const int vibrato = s.add ("lfo", 2, { { "rate", 5.0f } });
    s.wire (vibrato, "sin", vco, "fm");
    chorusAndReverb (s, v.vca, "out", nullptr, { { "rate", 0.8f }, { "depth", 0.6f }, { "mix", 0.5f } },
                     { { "size", 0.7f }, { "width", 0.6f }, { "mix", 0.25f } }, -19.0f);
}

} // namespace

const std::vector<Recipe>& padRecipes()
{
    static const std::vector<Recipe> recipes {
        { "Analog Sweep", analogSweep }, { "Breathing Pad", breathingPad }, { "Dark Drone", darkDrone },
        { "Frozen Air", frozenAir },     { "Glass Pad", glassPad },         { "Juno Pad", junoPad },
        { "PWM Choir", pwmChoir },       { "Shimmer", shimmer },            { "Stereo Wide", stereoWide },
        { "Warm Strings", warmStrings },
    };
    return recipes;
}

} // namespace ovn::patchgen
