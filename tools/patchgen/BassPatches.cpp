// Bass: one voice (mono or legato) low in the keyboard, dry or nearly so,
// so a bass line sits under everything else.
//
// Rows: 0 the MIDI IN and the sound sources, 1 filter and amplifier,
// 2 envelopes and modulation, 3 effects and the output.

#include "FactoryBook.h"
#include "PatchParts.h"

namespace ovn::patchgen
{
namespace
{

// Squelchy 303-style line: a saw through the resonant acid filter, an
// accent from the key velocity, slides between held notes.
void acidLine (PatchSketch& s)
{
    // Envelopes and effects are patched first, so the MIDI IN is module 7.
    const int filterEnv = s.add ("adsr", 2, envelope (1, 450, 0.12f, 110));
    const int ampEnv = s.add ("adsr", 2, envelope (1, 600, 0.8f, 60));
    const int accent = s.add ("mixer", 2, { { "level1", 1.0f }, { "level2", 0.3f } });
    const int drive = s.add ("drive", 3, { { "type", tube }, { "amount", 0.0f }, { "tone", 0.7f } });
    const int delay = s.add ("delay", 3, { { "time", echoDottedEighth }, { "feedback", 0.3f }, { "mix", 0.16f },
                                           { "tone", 2600.0f } });
    const int out = s.output (-1.5f);

    const int midi = s.add ("midi_in", 0, { { "voices", mono }, { "bend", 2.0f }, { "glide", 70.0f } });
    const int vco = s.add ("vco", 0, { { "drift", 0.1f } });
    const int vcf = s.add ("vcf", 1, { { "type", acid }, { "cutoff", 240.0f }, { "res", 0.8f }, { "drive", 0.3f },
                                       { "cv", 0.42f }, { "keytrack", 0.6f } });
    const int vca = s.add ("vca", 1);

    s.wire (midi, "voct", vco, "voct", 0);
    s.wire (midi, "voct", vcf, "key");
    s.wire (midi, "gate", filterEnv, "gate");
    s.wire (midi, "gate", ampEnv, "gate");
    s.wire (filterEnv, "env", accent, "in1");
    s.wire (midi, "vel", accent, "in2");
    s.wire (accent, "out", vcf, "cv");
    s.wire (vco, "saw", vcf, "in");
    s.wire (vcf, "lp", vca, "in");
    s.wire (ampEnv, "env", vca, "cv");
    s.wire (vca, "out", drive, "left");
    s.wire (drive, "left", delay, "left");
    s.wire (drive, "right", delay, "right");
    s.stereo (delay, out);

    s.macro (drive, "amount", 0);
}

// Deep and round: sine and a little triangle, a soft thump of filter and a
// warm saturation; no effects, it leaves the echoes to the rest of the mix.
void dubBass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono }, { "glide", 20.0f } });
    const int vco = s.add ("vco", 0, { { "drift", 0.15f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.9f }, { "level2", 0.35f } });
    s.wire (midi, "voct", vco, "voct");
    s.wire (vco, "sin", mix, "in1");
    s.wire (vco, "tri", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 260.0f }, { "res", 0.15f }, { "cv", 0.25f }, { "keytrack", 0.5f } },
                                 envelope (4, 900, 0.75f, 220));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (2, 180, 0.0f, 120));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", softClip }, { "amount", 0.35f }, { "tone", 0.4f } } } }, -8.5f);
}

// Two-operator FM with a feedback edge: the envelope opens the FM index
// for a bright knock that settles into a rounded tone.
void fmBass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int fm = s.add ("osc3", 0, { { "wave1", sine }, { "level1", 1.0f }, { "wave2", sine }, { "level2", 0.0f },
                                       { "wave3", sine }, { "oct3", 1.0f }, { "level3", 0.0f },
                                       { "fm21", 0.25f }, { "fm32", 0.3f }, { "feedback", 0.2f } });
    s.wire (midi, "voct", fm, "voct");

    fmEnvelope (s, fromMidi (midi), fm, envelope (1, 200, 0.25f, 150), 0.6f);

    const auto v = filterAndAmp (s, fromMidi (midi), fm, "mono",
                                 { { "cutoff", 2400.0f }, { "res", 0.1f }, { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (1, 700, 0.6f, 110));
    effectsToOutput (s, v.vca, "out", nullptr, {}, -13.0f);
}

// A short, round pluck: saw and square through a low ladder whose envelope
// snaps shut; each note dies away like a picked string.
void pluckBass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int vco = s.add ("vco", 0, { { "pw", 0.4f }, { "drift", 0.1f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.5f } });
    s.wire (midi, "voct", vco, "voct");
    s.wire (vco, "saw", mix, "in1");
    s.wire (vco, "sqr", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 200.0f }, { "res", 0.35f }, { "cv", 0.55f }, { "keytrack", 0.5f } },
                                 envelope (1, 900, 0.1f, 160));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 250, 0.0f, 150));
    effectsToOutput (s, v.vca, "out", nullptr, {}, -2.5f);
}

// Detuned saws beating against each other over a sub, the filter breathing
// slowly: the dark, moving drum-and-bass bass.
void reese (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 40.0f } });
    const int saws = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 0.18f }, { "level2", 1.0f },
                                         { "wave3", sine }, { "oct3", -1.0f }, { "level3", 0.6f },
                                         { "unison", 0.25f }, { "detune", 14.0f }, { "spread", 0.3f },
                                         { "drift", 0.3f } });
    s.wire (midi, "voct", saws, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), saws, "mono",
                                 { { "cutoff", 420.0f }, { "res", 0.2f }, { "cv", 0.25f }, { "keytrack", 0.5f } },
                                 envelope (5, 500, 1.0f, 200));
    const int sweep = s.add ("lfo", 2, { { "rate", 0.18f } });
    s.wire (sweep, "tri", v.vcf, "cv");
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", softClip }, { "amount", 0.3f }, { "tone", 0.55f } } } }, -8.0f);
}

// A square whose pitch bounces down into each note and a resonant ladder
// that bounces with it: rubbery, bouncy, slightly comic.
void rubberLadder (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 90.0f } });
    const int vco = s.add ("vco", 0, { { "pw", 0.45f }, { "fm", 0.06f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "sqr",
                                 { { "cutoff", 140.0f }, { "res", 0.68f }, { "cv", 0.55f }, { "keytrack", 0.4f } },
                                 envelope (2, 700, 0.7f, 120));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 320, 0.12f, 200));
    const int bounce = gatedEnvelope (s, 2, midi, "gate", envelope (1, 90, 0.0f, 50));
    s.wire (bounce, "env", vco, "fm");
    effectsToOutput (s, v.vca, "out", nullptr, {}, -16.0f);
}

// A pulse whose width wanders, through a resonant state-variable filter
// that squelches open on every note.
void squelchPulse (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int vco = s.add ("vco", 0, { { "pw", 0.3f }, { "pwm", 0.5f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "sqr",
                                 { { "type", svf }, { "cutoff", 280.0f }, { "res", 0.78f }, { "cv", 0.5f },
                                   { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (1, 300, 0.6f, 90));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 160, 0.1f, 90));
    const int width = s.add ("lfo", 2, { { "rate", 0.7f } });
    s.wire (width, "tri", vco, "pwm");
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoSixteenth }, { "feedback", 0.2f }, { "mix", 0.1f },
                                    { "tone", 2000.0f } } } }, -12.5f);
}

// A pure sine an octave below what most basses play, with a trace of
// triangle so it speaks on small speakers; the scope shows the waveform.
void subSine (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 30.0f } });
    const int vco = s.add ("vco", 0);
    const int mix = s.add ("mixer", 0, { { "level1", 0.9f }, { "level2", 0.12f } });
    s.wire (midi, "voct", vco, "voct");
    s.wire (vco, "sin", mix, "in1");
    s.wire (vco, "tri", mix, "in2");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (3, 400, 0.9f, 150));
    s.wire (mix, "out", vca, "in");
    s.wire (amp, "env", vca, "cv");

    const int scope = s.add ("scope", 3, { { "time", 40.0f } });
    s.wire (vca, "out", scope, "a");
    const int out = s.output (-12.5f);
    s.wire (scope, "a", out, "left");
}

// Hard sync with a sweeping slave, folded and filtered: a snarling,
// vowel-like growl that moves on its own.
void syncGrowl (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono }, { "glide", 15.0f } });
    const auto sync = syncPair (s, midi, { { "octave", 1.0f }, { "fm", 0.12f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.45f } });

    const int folder = s.add ("wavefolder", 1, { { "fold", 0.4f }, { "symmetry", 0.1f }, { "cv", 0.4f } });
    s.wire (sync.slave, "saw", folder, "in");
    s.wire (folder, "out", mix, "in1");
    s.wire (sync.master, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 2600.0f }, { "res", 0.35f }, { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (2, 600, 0.8f, 150));

    // The slave's pitch sweeps with an envelope and growls with an LFO.
    const int sweep = gatedEnvelope (s, 2, midi, "gate", envelope (1, 450, 0.3f, 200));
    const int growl = s.add ("lfo", 2, { { "rate", 3.0f } });
    const int pitchMod = s.add ("mixer", 2, { { "level1", 0.8f }, { "level2", 0.3f } });
    s.wire (sweep, "env", pitchMod, "in1");
    s.wire (growl, "sin", pitchMod, "in2");
    s.wire (pitchMod, "out", sync.slave, "fm");
    s.wire (growl, "tri", folder, "cv");

    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", softClip }, { "amount", 0.3f }, { "tone", 0.6f } } } }, -10.0f);
}

// Soft and round like a fingered upright: triangle with a little saw, a
// gentle ladder and a breath of chorus.
void velvetBass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 25.0f } });
    const int vco = s.add ("vco", 0, { { "drift", 0.2f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.85f }, { "level2", 0.25f } });
    s.wire (midi, "voct", vco, "voct");
    s.wire (vco, "tri", mix, "in1");
    s.wire (vco, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 420.0f }, { "res", 0.1f }, { "cv", 0.3f }, { "keytrack", 0.5f } },
                                 envelope (6, 1200, 0.7f, 280));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (8, 500, 0.3f, 250));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "chorus", { { "rate", 0.3f }, { "depth", 0.3f }, { "mix", 0.2f } } } }, -9.0f);
}

// Detuned saws and a sub under a resonant ladder that an LFO opens and
// closes in eighth notes of the song's tempo.
void wobble (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int saw = s.add ("vco", 0, { { "unison", 0.35f }, { "drift", 0.2f } });
    const int sub = s.add ("vco", 0, { { "octave", -1.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.8f }, { "level2", 0.7f } });
    playPitch (s, midi, { saw, sub });
    s.wire (saw, "saw", mix, "in1");
    s.wire (sub, "sin", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 120.0f }, { "res", 0.55f }, { "cv", 0.55f }, { "keytrack", 0.3f } },
                                 envelope (3, 500, 1.0f, 120));
    const int lfo = s.add ("lfo", 2, { { "sync", eighthNote }, { "range", on } });
    s.wire (lfo, "sin", v.vcf, "cv");

    const auto fx = effectsToOutput (s, v.vca, "out", nullptr,
                                     { { "drive", { { "type", softClip }, { "amount", 0.0f }, { "tone", 0.7f } } } },
                                     -12.5f);
    s.macro (fx[0], "amount", 0);
}

} // namespace

const std::vector<Recipe>& bassRecipes()
{
    static const std::vector<Recipe> recipes {
        { "Acid Line", acidLine },         { "Dub Bass", dubBass },           { "FM Bass", fmBass },
        { "Pluck Bass", pluckBass },       { "Reese", reese },                { "Rubber Ladder", rubberLadder },
        { "Squelch Pulse", squelchPulse }, { "Sub Sine", subSine },           { "Sync Growl", syncGrowl },
        { "Velvet Bass", velvetBass },     { "Wobble", wobble },
    };
    return recipes;
}

} // namespace ovn::patchgen
