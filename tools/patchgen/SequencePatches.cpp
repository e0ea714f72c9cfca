// Sequences: patterns that play while a key is held and follow its pitch
// (C4 plays them as written). They keep the host's tempo and beat while
// the host plays, and run from their own count in a stopped host and in
// the standalone program, so a held key is always heard. Most run their
// sequencer from the key (RUN from the MIDI gate); Minimal Blip, Random
// Bleeps and Techno Stab step on a clock that always runs and let the key
// open the gate through a logic AND.
//
// Rows: 0 the MIDI IN, the sequencer and the sound sources, 1 filter and
// amplifier, 2 envelopes and modulation, 3 effects and the output.

#include "FactoryBook.h"
#include "PatchParts.h"

namespace ovn::patchgen
{
namespace
{

// A sequencer stepped by a clock that runs whether or not the host plays;
// the clock's reset pulse brings the pattern back to its first step when
// the host starts. Returns the gate that both the pattern and a held key
// open (the logic module's AND).
struct ClockedSequencer
{
    int clock, sequencer, gate;
};

ClockedSequencer clockedSequencer (PatchSketch& s, int midi, float clockRate, const ParamList& params)
{
    ClockedSequencer c;
    c.clock = s.add ("clock", 0, { { "rate", clockRate }, { "run", runAlways } });
    c.sequencer = s.add ("seq16", 0, params);
    c.gate = s.add ("logic", 2);
    s.wire (c.clock, "clock", c.sequencer, "clock");
    s.wire (c.clock, "reset", c.sequencer, "reset");
    s.wire (midi, "voct", c.sequencer, "transpose");
    s.wire (c.sequencer, "gate", c.gate, "a");
    s.wire (midi, "gate", c.gate, "b");
    return c;
}

// Sixteen steps, each sounding, for a sequencer's gate pattern.
constexpr const char* everyStep = "xxxxxxxxxxxxxxxx";

// The 303 pattern: sliding sixteenths through the acid filter, the filter
// drifting open and shut over two bars, tube drive and a dotted echo.
void acidRun (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "scale", minorScale }, { "root", 9.0f },
                                               { "gate", 0.55f } });
    s.steps (seq, { 0, 0, 12, 0, 0, 15, 0, 10, 0, 0, 12, 0, 7, 0, 3, 5 }, "xxx.xxxxx.xx.xxx");
    const int vco = s.add ("vco", 0, { { "octave", -1.0f } });

    const int slide = s.add ("slew", 1, { { "rise", 30.0f }, { "fall", 30.0f }, { "shape", on } });
    s.wire (seq, "voct", slide, "in");
    s.wire (slide, "out", vco, "voct");

    const Player player { slide, "out", seq, "gate" };
    const auto v = filterAndAmp (s, player, vco, "saw",
                                 { { "type", acid }, { "cutoff", 280.0f }, { "res", 0.85f }, { "drive", 0.4f },
                                   { "cv", 0.4f }, { "keytrack", 0.5f } },
                                 envelope (1, 250, 0.7f, 40));
    filterEnvelopeAndLfo (s, player, v.vcf, envelope (1, 180, 0.05f, 80),
                          { { "sync", twoBars }, { "range", on } }, 0.35f);
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", tube }, { "amount", 0.3f }, { "tone", 0.7f } } },
                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.4f }, { "mix", 0.2f } } } },
                     -3.5f);
}

// A bright arpeggio two octaves wide in sixteenths: a plucked FM chime
// bouncing in the ping-pong echo.
void arpSparkle (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "scale", majorScale }, { "gate", 0.35f } });
    s.steps (seq, { 0, 4, 7, 12, 16, 19, 24, 19, 16, 12, 7, 4, 7, 12, 16, 24 }, everyStep);
    const int chime = s.add ("osc3", 0, { { "wave1", triangle }, { "oct1", 1.0f }, { "wave2", sine }, { "oct2", 2.0f },
                                          { "tune2", 7.0f }, { "level2", 0.25f }, { "fm21", 0.15f } });
    s.wire (seq, "voct", chime, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, seq, "gate", envelope (1, 160, 0.0f, 120));
    s.wire (chime, "mono", vca, "in");
    s.wire (amp, "env", vca, "cv");
    effectsToOutput (s, vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.45f }, { "mix", 0.3f } } },
                       { "reverb", { { "size", 0.6f }, { "mix", 0.3f } } } },
                     -8.5f);
}

// The cosmic sixteenth-note ostinato of the seventies: saw and square
// through a resonant ladder that slowly opens, into echo and space.
void berlinSchool (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "scale", minorScale }, { "gate", 0.5f } });
    s.steps (seq, { 0, 12, 7, 3, 0, 12, 10, 7, 0, 12, 7, 3, 0, 15, 12, 10 }, everyStep);
    const int a = s.add ("vco", 0, { { "octave", -1.0f } });
    const int b = s.add ("vco", 0, { { "octave", -1.0f }, { "fine", 6.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.5f } });
    playPitch (s, seq, { a, b });
    s.wire (a, "saw", mix, "in1");
    s.wire (b, "sqr", mix, "in2");

    const auto v = filterAndAmp (s, fromSequencer (seq), mix, "out",
                                 { { "cutoff", 300.0f }, { "res", 0.5f }, { "cv", 0.45f }, { "keytrack", 0.5f } },
                                 envelope (1, 300, 0.4f, 80));
    filterEnvelopeAndLfo (s, fromSequencer (seq), v.vcf, envelope (1, 200, 0.1f, 100), { { "rate", 0.07f } }, 0.4f);
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.45f }, { "mix", 0.3f },
                                    { "tone", 3000.0f } } },
                       { "reverb", { { "size", 0.75f }, { "mix", 0.25f } } } },
                     -13.0f);
}

// Minor-chord stabs on the off-beats, thrown into a long dark echo and a
// room: a dub skank. The three oscillators are the chord's three notes.
void dubChordSeq (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqEighth }, { "gate", 0.35f } });
    s.steps (seq, { 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 3, 3, 3, 3 }, ".x.x.x.x.x.x.x.x");
    const int chord = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 3.0f }, { "level2", 0.8f },
                                          { "wave3", saw }, { "tune3", 7.0f }, { "level3", 0.8f } });
    s.wire (seq, "voct", chord, "voct");

    const auto v = filterAndAmp (s, fromSequencer (seq), chord, "mono",
                                 { { "cutoff", 700.0f }, { "res", 0.3f }, { "cv", 0.35f }, { "keytrack", 0.5f },
                                   { "slope", slope12 } },
                                 envelope (1, 400, 0.0f, 120));
    filterEnvelope (s, fromSequencer (seq), v.vcf, envelope (1, 150, 0.0f, 100));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedQuarter }, { "feedback", 0.6f }, { "mix", 0.4f },
                                    { "tone", 1800.0f } } },
                       { "reverb", { { "size", 0.7f }, { "damp", 0.6f }, { "mix", 0.25f } } } },
                     -5.0f);
}

// Sparse sine blips with a pitch flick, on a clock that always runs:
// minimal techno's bleeps, opened by the held key.
void minimalBlip (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const auto c = clockedSequencer (s, midi, clockSixteenth, { { "scale", minorScale }, { "gate", 0.3f } });
    s.steps (c.sequencer, { 0, 0, 7, 0, 0, 12, 0, 0, 0, 0, 3, 0, 10, 0, 0, 0 }, "x..x..x...x.x...");
    const int vco = s.add ("vco", 0, { { "octave", 1.0f }, { "fm", 0.05f } });
    s.wire (c.sequencer, "voct", vco, "voct");

    const int vca = s.add ("vca", 1);
    const int blip = gatedEnvelope (s, 2, c.gate, "and", envelope (1, 70, 0.0f, 60));
    s.wire (vco, "sin", vca, "in");
    s.wire (blip, "env", vca, "cv");
    s.wire (blip, "env", vco, "fm");
    effectsToOutput (s, vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.35f }, { "mix", 0.25f },
                                    { "tone", 5000.0f } } },
                       { "reverb", { { "size", 0.4f }, { "mix", 0.15f } } } },
                     -2.5f);
}

// A driving eighth-note bass riff under a fat ladder: two saws a few cents
// apart, the filter plucked on every note.
void moogOstinato (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqEighth }, { "scale", minorScale }, { "gate", 0.6f } });
    s.steps (seq, { 0, 0, 12, 0, 7, 0, 10, 12, 0, 0, 12, 0, 3, 5, 7, 10 }, everyStep);
    const int a = s.add ("vco", 0, { { "octave", -1.0f } });
    const int b = s.add ("vco", 0, { { "octave", -1.0f }, { "fine", -10.0f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.7f } });
    playPitch (s, seq, { a, b });
    s.wire (a, "saw", mix, "in1");
    s.wire (b, "saw", mix, "in2");

    const auto v = filterAndAmp (s, fromSequencer (seq), mix, "out",
                                 { { "cutoff", 220.0f }, { "res", 0.45f }, { "cv", 0.5f }, { "keytrack", 0.5f } },
                                 envelope (2, 400, 0.6f, 100));
    filterEnvelope (s, fromSequencer (seq), v.vcf, envelope (1, 260, 0.15f, 120));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "reverb", { { "size", 0.4f }, { "mix", 0.12f } } } }, -13.0f);
}

// A minor arpeggio that climbs and falls (the sequencer's PING direction)
// while the ping-pong echo throws every note from side to side.
void pingPongArp (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "direction", pingPong },
                                               { "scale", minorScale }, { "length", 8.0f }, { "gate", 0.4f } });
    s.steps (seq, { 0, 3, 7, 12, 15, 19, 22, 24, 0, 0, 0, 0, 0, 0, 0, 0 }, everyStep);
    const int vco = s.add ("vco", 0, { { "pw", 0.35f } });
    const int mix = s.add ("mixer", 0, { { "level1", 0.7f }, { "level2", 0.4f } });
    s.wire (seq, "voct", vco, "voct");
    s.wire (vco, "saw", mix, "in1");
    s.wire (vco, "sqr", mix, "in2");

    const auto v = filterAndAmp (s, fromSequencer (seq), mix, "out",
                                 { { "cutoff", 900.0f }, { "res", 0.25f }, { "cv", 0.3f }, { "keytrack", 0.3f },
                                   { "slope", slope12 } },
                                 envelope (1, 200, 0.0f, 100));
    filterEnvelope (s, fromSequencer (seq), v.vcf, envelope (1, 140, 0.0f, 100));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoDottedEighth }, { "feedback", 0.5f }, { "mix", 0.35f },
                                    { "pingpong", on } } },
                       { "reverb", { { "size", 0.5f }, { "mix", 0.2f } } } },
                     -4.5f);
}

// Plucked FM notes in eighth-note triplets, a lilting major pattern with a
// triplet echo.
void pluckTriplets (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqEighthTriplet }, { "scale", majorScale },
                                               { "gate", 0.4f } });
    s.steps (seq, { 0, 4, 7, 12, 7, 4, 2, 7, 9, 14, 9, 7, 0, 7, 12, 16 }, "xxx.xxxxx.xxxxxx");
    const int pluck = s.add ("osc3", 0, { { "wave1", sine }, { "wave2", sine }, { "oct2", 1.0f }, { "level2", 0.0f },
                                          { "fm21", 0.25f } });
    s.wire (seq, "voct", pluck, "voct");

    const int vca = s.add ("vca", 1);
    const int amp = gatedEnvelope (s, 2, seq, "gate", envelope (1, 350, 0.0f, 200));
    fmEnvelope (s, fromSequencer (seq), pluck, envelope (1, 120, 0.0f, 100), 0.35f);
    s.wire (pluck, "mono", vca, "in");
    s.wire (amp, "env", vca, "cv");
    effectsToOutput (s, vca, "out", nullptr,
                     { { "delay", { { "time", echoQuarterTriplet }, { "feedback", 0.35f }, { "mix", 0.25f } } },
                       { "reverb", { { "size", 0.55f }, { "mix", 0.25f } } } },
                     -12.5f);
}

// Chance melodies: a random module steps on a clock that always runs,
// its looping values are snapped to a pentatonic scale around the held key,
// and a chance gate (with the key, through a logic AND) decides which notes
// sound; a ring modulator adds the robot.
void randomBleeps (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int clock = s.add ("clock", 0, { { "rate", clockSixteenth }, { "run", runAlways } });
    const int vco = s.add ("vco", 0, { { "octave", 1.0f } });

    const int chance = s.add ("random", 2, { { "lock", 0.7f }, { "length", 8.0f }, { "prob", 0.6f } });
    const int pitch = s.add ("mixer", 2, { { "level1", 0.25f }, { "level2", 1.0f } });
    const int scale = s.add ("quantizer", 2, { { "scale", majorPentatonic } });
    const int gate = s.add ("logic", 2);
    s.wire (clock, "clock", chance, "trig");
    s.wire (chance, "step", pitch, "in1");
    s.wire (midi, "voct", pitch, "in2");
    s.wire (pitch, "out", scale, "in");
    s.wire (scale, "out", vco, "voct");
    s.wire (chance, "gate", gate, "a");
    s.wire (midi, "gate", gate, "b");

    const int vca = s.add ("vca", 1);
    const int blip = gatedEnvelope (s, 2, gate, "and", envelope (1, 90, 0.0f, 70));
    s.wire (vco, "tri", vca, "in");
    s.wire (blip, "env", vca, "cv");
    effectsToOutput (s, vca, "out", nullptr,
                     { { "ringmod", { { "freq", 660.0f }, { "mix", 0.25f } } },
                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.4f }, { "mix", 0.3f },
                                    { "pingpong", on } } },
                       { "reverb", { { "size", 0.5f }, { "mix", 0.2f } } } },
                     -2.5f);
}

// Off-beat sixteenths of a low saw, each clipped short: the rolling bass
// of trance, leaving the beat to the kick drum.
void rollingBass (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "scale", minorScale }, { "gate", 0.45f } });
    s.steps (seq, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 7 }, ".xxx.xxx.xxx.xxx");
    const int vco = s.add ("vco", 0, { { "octave", -2.0f } });
    s.wire (seq, "voct", vco, "voct");

    const auto v = filterAndAmp (s, fromSequencer (seq), vco, "saw",
                                 { { "cutoff", 180.0f }, { "res", 0.3f }, { "cv", 0.5f }, { "keytrack", 0.5f } },
                                 envelope (1, 120, 0.0f, 40));
    filterEnvelope (s, fromSequencer (seq), v.vcf, envelope (1, 110, 0.0f, 60));
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "drive", { { "type", softClip }, { "amount", 0.25f }, { "tone", 0.6f } } } }, -2.0f);
}

// A swung dorian funk line on a morphing wavetable: each note's envelope
// also moves the table, so the tone speaks differently on every step.
void swingGroove (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const int seq = keyedSequencer (s, midi, { { "rate", seqSixteenth }, { "scale", dorian }, { "swing", 0.6f },
                                               { "gate", 0.5f } });
    s.steps (seq, { 0, 12, 0, 10, 0, 7, 0, 3, 0, 12, 0, 10, 7, 5, 3, 0 }, "x.xxx.x.x.xxx.x.");
    const int table = s.add ("wavetable", 0, { { "table", basicBank }, { "position", 0.6f }, { "octave", -1.0f },
                                               { "poscv", 0.3f } });
    s.wire (seq, "voct", table, "voct");

    const auto v = filterAndAmp (s, fromSequencer (seq), table, "out",
                                 { { "type", svf }, { "cutoff", 900.0f }, { "res", 0.4f }, { "cv", 0.4f },
                                   { "keytrack", 0.5f }, { "slope", slope12 } },
                                 envelope (1, 200, 0.5f, 60));
    const int env = filterEnvelope (s, fromSequencer (seq), v.vcf, envelope (1, 150, 0.1f, 90));
    s.wire (env, "env", table, "pos");
    effectsToOutput (s, v.vca, "out", nullptr,
                     { { "delay", { { "time", echoEighth }, { "feedback", 0.25f }, { "mix", 0.18f } } } }, -7.0f);
}

// An off-beat minor-seventh stab on a clock that always runs, opened by the
// held key; Macro 1 holds a beat-repeat for the host to automate.
void technoStab (PatchSketch& s)
{
    const int midi = s.add ("midi_in", 0, { { "voices", mono } });
    const auto c = clockedSequencer (s, midi, clockSixteenth, { { "gate", 0.4f } });
    s.steps (c.sequencer, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "..x...x...x...xx");
    const int stab = s.add ("osc3", 0, { { "wave1", saw }, { "wave2", saw }, { "tune2", 7.0f }, { "level2", 0.8f },
                                         { "wave3", saw }, { "tune3", 10.0f }, { "level3", 0.6f } });
    s.wire (c.sequencer, "voct", stab, "voct");

    const Player player { c.sequencer, "voct", c.gate, "and" };
    const auto v = filterAndAmp (s, player, stab, "mono",
                                 { { "cutoff", 500.0f }, { "res", 0.4f }, { "drive", 0.3f }, { "cv", 0.5f },
                                   { "keytrack", 0.5f } },
                                 envelope (1, 300, 0.0f, 90));
    filterEnvelope (s, player, v.vcf, envelope (1, 160, 0.0f, 80));
    const auto fx = effectsToOutput (s, v.vca, "out", nullptr,
                                     { { "stutter", { { "slice", sliceSixteenth }, { "decay", 0.2f }, { "hold", off } } },
                                       { "delay", { { "time", echoDottedEighth }, { "feedback", 0.4f }, { "mix", 0.25f } } },
                                       { "reverb", { { "size", 0.6f }, { "mix", 0.22f } } } },
                                     -6.5f);
    s.macro (fx.front(), "hold", 0);
}

} // namespace

const std::vector<Recipe>& sequenceRecipes()
{
    static const std::vector<Recipe> recipes {
        { "Acid Run", acidRun },           { "Arp Sparkle", arpSparkle },       { "Berlin School", berlinSchool },
        { "Dub Chord Seq", dubChordSeq },  { "Minimal Blip", minimalBlip },     { "Moog Ostinato", moogOstinato },
        { "Ping Pong Arp", pingPongArp },  { "Pluck Triplets", pluckTriplets }, { "Random Bleeps", randomBleeps },
        { "Rolling Bass", rollingBass },   { "Swing Groove", swingGroove },     { "Techno Stab", technoStab },
    };
    return recipes;
}

} // namespace ovn::patchgen
