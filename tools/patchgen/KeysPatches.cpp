// Keys: eight voices played from the keyboard, each with the attack and
// decay of a real keyboard instrument and a little room around it.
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

// A narrow pulse through a keyed low-pass that snaps shut, into a phaser:
// the funky clavinet of the seventies.
void clav (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int vco = s.add ("vco", 0, { { "pw", 0.22f } });
    s.wire (midi, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), vco, "sqr",
                                 { { "cutoff", 900.0f }, { "res", 0.35f }, { "cv", 0.35f }, { "keytrack", 0.8f },
                                   { "slope", slope12 } },
                                 envelope (1, 650, 0.15f, 90), midi);
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 180, 0.0f, 80));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "phaser", { { "rate", 0.45f }, { "depth", 0.7f }, { "feedback", 0.45f }, { "mix", 0.45f } } },
                       { "reverb", { { "size", 0.35f }, { "damp", 0.5f }, { "width", 0.7f }, { "mix", 0.12f } } } },
                     -14.0f);
}

// Three sine drawbars (16', 8' and 5 1/3', the jazz "888" registration),
// an organ's instant gate and a fast, shallow chorus for the rotating
// speaker.
void drawbarOrgan (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int bars = s.add ("osc3", 0, { { "wave1", sine }, { "level1", 1.0f },
                                         { "wave2", sine }, { "tune2", 7.0f }, { "level2", 1.0f },
                                         { "wave3", sine }, { "oct3", -1.0f }, { "level3", 1.0f } });
    s.wire (midi, "voct", bars, "voct");

    const int vca = s.add ("vca", 1);
    const int gate = gatedEnvelope (s, 2, midi, "gate", envelope (1, 10, 1.0f, 35));
    s.wire (bars, "mono", vca, "in");
    s.wire (gate, "env", vca, "cv");
    effectsToOutput (s, vca, "out", nullptr,
                     { { "chorus", { { "rate", 6.5f }, { "depth", 0.05f }, { "mix", 0.5f } } },
                       { "reverb", { { "size", 0.5f }, { "width", 0.45f }, { "mix", 0.12f } } } },
                     -15.0f);
}

// FM tine piano: the key velocity opens the modulation index, so soft notes
// are round and hard ones bark, then the tone mellows as it decays.
void electricPiano (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int tines = s.add ("osc3", 0, { { "wave1", sine }, { "level1", 1.0f },
                                          { "wave2", sine }, { "level2", 0.0f },
                                          { "wave3", sine }, { "oct3", 3.0f }, { "tune3", 10.0f }, { "level3", 0.0f },
                                          { "fm21", 0.15f }, { "fm32", 0.05f } });
    s.wire (midi, "voct", tines, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, midi, "gate", envelope (1, 2600, 0.2f, 450));
    s.wire (tines, "mono", vca, "in");
    s.wire (amp, "env", vca, "cv");

    // Envelope times velocity: a VCA multiplies the two control voltages.
    const int brightness = gatedEnvelope (s, 2, midi, "gate", envelope (1, 600, 0.1f, 300));
    const int touch = s.add ("vca", 2, { { "level", 0.5f } });
    s.wire (brightness, "env", touch, "in");
    s.wire (midi, "vel", touch, "cv");
    s.wire (touch, "out", tines, "fm");

    effectsToOutput (s, vca, "out", nullptr,
                     { { "chorus", { { "rate", 0.7f }, { "depth", 0.4f }, { "mix", 0.3f } } },
                       { "reverb", { { "size", 0.45f }, { "width", 0.3f }, { "mix", 0.12f } } } },
                     -17.5f);
}

// Saw, thin pulse and a 4' saw an octave up, brightly plucked and dying
// away while the key is held, in a small room.
void harpsichord (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int eight = s.add ("vco", 0, { { "pw", 0.15f } });
    const int four = s.add ("vco", 0, { { "octave", 1.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.6f }, { "level2", 0.45f }, { "level3", 0.35f } });
    playPitch (s, midi, { eight, four });
    s.wire (eight, "saw", mix, "in1");
    s.wire (eight, "sqr", mix, "in2");
    s.wire (four, "saw", mix, "in3");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 2600.0f }, { "res", 0.15f }, { "cv", 0.25f }, { "keytrack", 1.0f },
                                   { "slope", slope12 } },
                                 envelope (1, 2000, 0.0f, 260));
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 300, 0.0f, 200));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "reverb", { { "size", 0.45f }, { "damp", 0.5f }, { "width", 0.6f }, { "mix", 0.14f } } } },
                     -15.0f);
}

// A short, punchy chord stab for house: saw and square an octave apart,
// a resonant filter blip, a dotted echo and a room.
void houseStab (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int stab = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", square }, { "oct2", 1.0f }, { "level2", 0.4f },
                                         { "unison", 0.2f }, { "detune", 12.0f }, { "spread", 0.6f } });
    s.wire (midi, "voct", stab, "voct");

    const auto v = filterAndAmp (s, fromMidi (midi), stab, "mono",
                                 { { "cutoff", 600.0f }, { "res", 0.35f }, { "drive", 0.3f }, { "cv", 0.5f },
                                   { "keytrack", 0.4f } },
                                 envelope (1, 550, 0.0f, 150), midi);
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 220, 0.1f, 150));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.3f }, { "mix", 0.2f },
                                    { "tone", 4000.0f } } },
                       { "reverb", { { "size", 0.6f }, { "width", 0.45f }, { "mix", 0.16f } } } },
                     -11.5f);
}

// A struck bar: the fundamental rings, its fourth harmonic only knocks;
// a ring modulator at a few hertz adds the vibraphone's tremolo.
void mallets (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int bar = s.add ("vco", 0);
    const int knock = s.add ("vco", 0, { { "octave", 2.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.9f }, { "level2", 0.35f } });
    playPitch (s, midi, { bar, knock });

    const int ring = s.add ("vca", 1);
    const int strike = s.add ("vca", 1);
    const int ringEnv = gatedEnvelope (s, 2, midi, "gate", envelope (1, 1600, 0.0f, 700));
    const int knockEnv = gatedEnvelope (s, 2, midi, "gate", envelope (1, 160, 0.0f, 120));
    s.wire (bar, "sin", ring, "in");
    s.wire (withVelocity (s, midi, ringEnv), "out", ring, "cv");
    s.wire (knock, "sin", strike, "in");
    s.wire (knockEnv, "env", strike, "cv");
    s.wire (ring, "out", mix, "in1");
    s.wire (strike, "out", mix, "in2");

    effectsToOutput (s, mix, "out", nullptr,
                     { { "ringmod", { { "freq", 5.5f }, { "mix", 0.2f } } },
                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.25f }, { "mix", 0.15f } } },
                       { "reverb", { { "size", 0.55f }, { "width", 0.25f }, { "mix", 0.15f } } } },
                     -11.5f);
}

// Two saws a few cents apart, plucked through a resonant ladder, thrown
// left and right by the ping-pong echo.
void polyPluck (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", poly (8) } });
    const int a = s.add ("vco", 0);
    const int b = s.add ("vco", 0, { { "fine", 7.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.7f } });
    playPitch (s, midi, { a, b });
    s.wire (a, "saw", mix, "in1");
    s.wire (b, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromMidi (midi), mix, "out",
                                 { { "cutoff", 350.0f }, { "res", 0.35f }, { "cv", 0.55f }, { "keytrack", 0.6f } },
                                 envelope (1, 900, 0.0f, 300), midi);
    filterEnvelope (s, fromMidi (midi), v.vcf, envelope (1, 260, 0.0f, 200));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.4f }, { "mix", 0.28f },
                                    { "tone", 3500.0f }, { "pingpong", on } } },
                       { "reverb", { { "size", 0.6f }, { "width", 0.25f }, { "mix", 0.18f } } } },
                     -12.5f);
}

} // namespace

const std::vector<Recipe>& keysRecipes()
{
    static const std::vector<Recipe> recipes {
        { "Clav", clav },               { "Drawbar Organ", drawbarOrgan }, { "Electric Piano", electricPiano },
        { "Harpsichord", harpsichord }, { "House Stab", houseStab },       { "Mallets", mallets },
        { "Poly Pluck", polyPluck },
    };
    return recipes;
}

} // namespace ovn::patchgen
