// Leads: one voice that sings above a mix (but Poly Brass), legato where
// the instrument would slur, with echo and room to sit in.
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

// The acid filter pushed to the edge of self-oscillation and overdriven:
// a squealing, gliding lead.
void acidScreamer (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 80.0f } });
    const int vco = s.add ("vco", 0, { { "drift", 0.15f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "saw",
                                 { { "type", acid }, { "cutoff", 500.0f }, { "res", 0.9f }, { "drive", 0.6f },
                                   { "cv", 0.45f }, { "keytrack", 0.7f } },
                                 envelope (1, 400, 0.85f, 120));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 350, 0.25f, 150));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", hardClip }, { "amount", 0.45f }, { "tone", 0.6f }, { "mix", 0.8f } } },
                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.45f }, { "mix", 0.2f },
                                    { "pingpong", on } } } },
                     -8.0f);
}

// Sine and triangle with a band of breath noise that follows the pitch;
// vibrato always a little, more with the mod wheel.
void breathyFlute (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 50.0f } });
    const int vco = s.add ("vco", 0, { { "fm", 0.008f } });
    const int noise = s.add ("noise", 0);
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.3f }, { "level3", 0.3f } });
    s.wire (midi, "voct", vco, "voct");

    const int breath = s.add ("vcf", 1, { { "type", svf }, { "cutoff", 1500.0f }, { "res", 0.5f },
                                          { "keytrack", 1.0f }, { "slope", slope12 } });
    const int vca = s.add ("vca", 1);
    s.wire (noise, "pink", breath, "in");
    s.wire (midi, "voct", breath, "key");
    s.wire (vco, "sin", mix, "in1");
    s.wire (vco, "tri", mix, "in2");
    s.wire (breath, "bp", mix, "in3");
    s.wire (mix, "out", vca, "in");
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (70, 300, 0.85f, 220));
    s.wire (amp, "env", vca, "cv");

    // Vibrato depth: 1.5 V at rest plus the mod wheel, scaling the LFO.
    const int vibrato = s.add ("lfo", 2, { { "rate", 5.2f } });
    const int depth = s.add ("offset", 2, { { "amount1", 0.7f }, { "offset1", 1.5f } });
    const int scaled = s.add ("vca", 2);
    s.wire (midi, "mod", depth, "in1");
    s.wire (depth, "out1", scaled, "cv");
    s.wire (vibrato, "sin", scaled, "in");
    s.wire (scaled, "out", vco, "fm");

    effectsToOutput (s, vca, "out", nullptr,
                     { { "reverb", { { "size", 0.6f }, { "width", 0.25f }, { "mix", 0.15f } } } }, -14.0f);
}

// A 25 % pulse, no filter, a game console's vibrato, through a four-bit converter.
void chiptune (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int vco = s.add ("vco", 0, { { "pw", 0.25f }, { "fm", 0.004f } });
    s.wire (midi, "voct", vco, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (1, 120, 0.7f, 40));
    const int vibrato = s.add ("lfo", 2, { { "rate", 6.0f } });
    s.wire (vco, "sqr", vca, "in");
    s.wire (amp, "env", vca, "cv");
    s.wire (vibrato, "tri", vco, "fm");

    effectsToOutput (s, vca, "out", nullptr,
                     { { "crush", { { "bits", 4.0f }, { "rate", 48000.0f } } },
                       { "delay", { { "time", echoEighth }, { "feedback", 0.3f }, { "mix", 0.15f },
                                    { "pingpong", on } } } },
                     -15.0f);
}

// An FM bell: a sine modulated at the inharmonic ratio 3.5, its index
// falling after the strike, so each note rings and then sings.
void fmBellLead (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 30.0f } });
    const int bell = s.add ("osc3", 0, { { "wave1", sine }, { "wave2", sine }, { "oct2", 1.0f }, { "tune2", 9.69f },
                                         { "level2", 0.0f }, { "level3", 0.0f }, { "fm21", 0.3f } });
    s.wire (midi, "voct", bell, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (2, 2200, 0.4f, 900));
    fmEnvelope (s, fromMidi (midi), bell, envelope (1, 900, 0.2f, 600), 0.6f);
    s.wire (bell, "mono", vca, "in");
    s.wire (amp, "env", vca, "cv");

    effectsToOutput (s, vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.35f }, { "mix", 0.22f } } },
                       { "reverb", { { "size", 0.6f }, { "width", 0.35f }, { "mix", 0.18f } } } },
                     -15.5f);
}

// Eight voices of detuned saws whose filter swells after the attack like a
// brass section leaning into a chord.
void polyBrass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int vco = s.add ("vco", 0, { { "unison", 0.3f }, { "drift", 0.25f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "saw",
                                 { { "cutoff", 500.0f }, { "res", 0.12f }, { "drive", 0.3f }, { "cv", 0.45f },
                                   { "keytrack", 0.5f } },
                                 envelope (35, 300, 0.85f, 320), midi);
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (70, 700, 0.45f, 300));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "chorus", { { "rate", 0.4f }, { "depth", 0.35f }, { "mix", 0.3f } } },
                       { "reverb", { { "size", 0.55f }, { "width", 0.25f }, { "mix", 0.16f } } } },
                     -13.0f);
}

// The classic synth solo: two saws and a sub, unison, a singing ladder;
// Macro 1 adds glide for the host to automate.
void sawSolo (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 0.0f } });
    const int saws = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 0.12f }, { "level2", 0.8f },
                                         { "wave3", sine }, { "oct3", -1.0f }, { "level3", 0.4f },
                                         { "unison", 0.25f }, { "detune", 12.0f }, { "spread", 0.5f },
                                         { "drift", 0.25f } });
    s.wire (midi, "voct", saws, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), saws, "mono",
                                 { { "cutoff", 1100.0f }, { "res", 0.3f }, { "cv", 0.35f }, { "keytrack", 0.6f } },
                                 envelope (3, 300, 0.9f, 250));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (5, 600, 0.5f, 300));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.38f }, { "mix", 0.22f } } },
                       { "reverb", { { "size", 0.55f }, { "width", 0.4f }, { "mix", 0.14f } } } },
                     -10.0f);
    s.macro (midi, "glide", 0);
}

// A square and a square an octave down, bright and hollow, with vibrato.
void squareLead (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono }, { "glide", 35.0f } });
    const int top = s.add ("vco", 0, { { "fm", 0.003f } });
    const int low = s.add ("vco", 0, { { "octave", -1.0f }, { "pw", 0.35f }, { "fm", 0.003f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.5f } });
    playPitch (s, midi, { top, low });
    s.wire (top, "sqr", mix, "in1");
    s.wire (low, "sqr", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 2200.0f }, { "res", 0.2f }, { "cv", 0.2f }, { "keytrack", 0.5f },
                                   { "slope", slope12 } },
                                 envelope (3, 200, 0.85f, 150));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 300, 0.4f, 200));
    const int vibrato = s.add ("lfo", 2, { { "rate", 5.5f } });
    s.wire (vibrato, "sin", top, "fm");
    s.wire (vibrato, "sin", low, "fm");
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.3f }, { "mix", 0.18f } } } },
                     -16.5f);
}

// A synced saw whose slave sweeps down after each attack: the biting,
// vocal sync lead.
void syncLead (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 40.0f } });
    const auto sync = syncPair (s, midi, { { "octave", 1.0f }, { "fm", 0.1f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.8f }, { "level2", 0.3f } });
    s.wire (sync.slave, "saw", mix, "in1");
    s.wire (sync.master, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "type", svf }, { "cutoff", 4000.0f }, { "res", 0.2f }, { "keytrack", 0.3f },
                                   { "slope", slope12 } },
                                 envelope (2, 300, 0.85f, 200));
    const int sweep = gatedEnvelope (s, 2, midi, "gate", envelope (1, 500, 0.3f, 200));
    s.wire (sweep, "env", sync.slave, "fm");
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.35f }, { "mix", 0.2f } } },
                       { "reverb", { { "size", 0.5f }, { "width", 0.4f }, { "mix", 0.12f } } } },
                     -12.5f);
}

// Sync with a trembling slave, a driven resonant ladder and hard clipping:
// a lead that screams; Macro 1 folds it further.
void syncScream (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato }, { "glide", 60.0f } });
    const auto sync = syncPair (s, midi, { { "octave", 1.0f }, { "fm", 0.14f } });

    const int folder = s.add ("wavefolder", 1, { { "fold", 0.0f }, { "symmetry", 0.2f } });
    s.wire (sync.slave, "saw", folder, "in");
    const auto v = filterAndAmp (s, fromMidi (midi), folder, "out",
                                 { { "cutoff", 1400.0f }, { "res", 0.55f }, { "drive", 0.6f }, { "cv", 0.3f },
                                   { "keytrack", 0.5f } },
                                 envelope (2, 300, 0.9f, 200));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 400, 0.4f, 250));

    const int sweep = gatedEnvelope (s, 2, midi, "gate", envelope (1, 600, 0.4f, 200));
    const int tremble = s.add ("lfo", 2, { { "rate", 5.5f } });
    const int pitchMod = s.add ("mixer", 2, { { "level1", 0.8f }, { "level2", 0.25f } });
    s.wire (sweep, "env", pitchMod, "in1");
    s.wire (tremble, "tri", pitchMod, "in2");
    s.wire (pitchMod, "out", sync.slave, "fm");

    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", hardClip }, { "amount", 0.35f }, { "tone", 0.55f }, { "mix", 0.7f } } },
                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.4f }, { "mix", 0.22f } } } },
                     -13.0f);
    s.macro (folder, "fold", 0);
}

// A pure sine an octave up with a whisper of air, sliding from note to note
// through a slew limiter, with a quick vibrato.
void whistle (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", legato } });
    const int vco = s.add ("vco", 0, { { "octave", 1.0f }, { "fm", 0.005f } });
    const int noise = s.add ("noise", 0);
    const int mix = s.add ("mixer", 0, { { "level1", 0.9f }, { "level2", 0.12f } });

    const int slide = s.add ("slew", 1, { { "rise", 90.0f }, { "fall", 90.0f }, { "shape", on } });
    const int air = s.add ("vcf", 1, { { "type", svf }, { "cutoff", 2500.0f }, { "res", 0.55f },
                                       { "keytrack", 1.0f }, { "slope", slope12 } });
    const int vca = s.add ("vca", 1);
    s.wire (midi, "voct", slide, "in");
    s.wire (slide, "out", vco, "voct");
    s.wire (slide, "out", air, "key");
    s.wire (noise, "white", air, "in");
    s.wire (vco, "sin", mix, "in1");
    s.wire (air, "bp", mix, "in2");
    s.wire (mix, "out", vca, "in");

    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (40, 200, 0.9f, 180));
    const int vibrato = s.add ("lfo", 2, { { "rate", 5.8f } });
    s.wire (amp, "env", vca, "cv");
    s.wire (vibrato, "sin", vco, "fm");

    effectsToOutput (s, vca, "out", nullptr,
                     { { "reverb", { { "size", 0.6f }, { "width", 0.35f }, { "mix", 0.2f } } } }, -17.5f);
}

} // namespace

const std::vector<Recipe>& leadRecipes()
{
    static const std::vector<Recipe> recipes {
        { "Acid Screamer", acidScreamer }, { "Breathy Flute", breathyFlute }, { "Chiptune", chiptune },
        { "FM Bell Lead", fmBellLead },    { "Poly Brass", polyBrass },       { "Saw Solo", sawSolo },
        { "Square Lead", squareLead },     { "Sync Lead", syncLead },         { "Sync Scream", syncScream },
        { "Whistle", whistle },
    };
    return recipes;
}

} // namespace ovn::patchgen
