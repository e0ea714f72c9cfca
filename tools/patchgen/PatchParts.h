#pragma once

// The names a sound designer thinks in, for the choice knobs that store an
// index, and the few sub-patches that many factory patches share.

#include "PatchSketch.h"

namespace ovn::patchgen
{

// MIDI IN "voices": the index is the voice count less one; the last choice is legato.
constexpr float mono = 0.0f;
constexpr float legato = 16.0f;
constexpr float poly (int voices) { return (float) (voices - 1); }

// VCF "type" and "slope".
constexpr float ladder = 0.0f, acid = 1.0f, svf = 2.0f;
constexpr float slope12 = 0.0f, slope24 = 1.0f;

// Every OFF/ON switch (and the slew's LIN/EXP, the LFO's BI/UNI).
constexpr float off = 0.0f, on = 1.0f;

// Oscillator waves of the three-oscillator voice.
constexpr float sine = 0.0f, triangle = 1.0f, saw = 2.0f, square = 3.0f;

// Wavetable banks.
constexpr float basicBank = 0.0f, pwmBank = 1.0f, harmonicsBank = 2.0f, vocalBank = 3.0f,
                syncBank = 4.0f, fmBank = 5.0f, resoBank = 6.0f, spectralBank = 7.0f;

// Sequencer "rate".
constexpr float seqQuarter = 0.0f, seqEighth = 1.0f, seqEighthTriplet = 2.0f, seqSixteenth = 3.0f;

// Sequencer and quantizer "scale".
constexpr float chromatic = 0.0f, majorScale = 1.0f, minorScale = 2.0f, dorian = 3.0f, phrygian = 4.0f,
                mixolydian = 5.0f, majorPentatonic = 6.0f, minorPentatonic = 7.0f, blues = 8.0f;

// Sequencer "direction".
constexpr float forward = 0.0f, pingPong = 2.0f;

// Delay "time".
constexpr float echoSixteenth = 2.0f, echoEighthTriplet = 3.0f, echoEighth = 4.0f, echoDottedEighth = 5.0f,
                echoQuarterTriplet = 6.0f, echoQuarter = 7.0f, echoDottedQuarter = 8.0f;

// LFO "sync".
constexpr float freeRunning = 0.0f, twoBars = 2.0f, oneBar = 3.0f, halfNote = 4.0f, quarterNote = 5.0f,
                eighthNote = 6.0f, sixteenthNote = 7.0f, quarterTriplet = 8.0f;

// Clock "rate" and "run".
constexpr float clockSixteenth = 4.0f;
constexpr float runAlways = 1.0f;

// Drive "type".
constexpr float softClip = 0.0f, hardClip = 1.0f, foldCurve = 2.0f, tube = 3.0f;

// Stutter "slice".
constexpr float sliceSixteenth = 1.0f;

ParamList envelope (float attackMs, float decayMs, float sustain, float releaseMs);

// An envelope opened by a gate, per voice.
int gatedEnvelope (PatchSketch& s, int row, int gateFrom, const char* gateOutput, const ParamList& shape);

// The V/OCT of a MIDI IN or a sequencer into oscillators.
void playPitch (PatchSketch& s, int pitchFrom, std::initializer_list<int> oscillators);

// Hard sync: a slave oscillator reset by a master at the played pitch,
// whose own pitch the caller sweeps through its FM input.
struct SyncPair
{
    int master, slave;
};
// The master's sine drives SYNC: it crosses zero where the square rises, but
// on a straight slope, so the slave's resets land on the exact fraction of a
// frame and the synced sound stays free of aliases.
SyncPair syncPair (PatchSketch& s, int midi, const ParamList& slaveParams);

// Who plays a voice: a gate that opens its envelopes and a pitch that the
// filter tracks, from the MIDI IN or from a sequencer.
struct Player
{
    int pitchFrom;
    const char* pitchOutput;
    int gateFrom;
    const char* gateOutput;
};
inline Player fromMidi (int midi)           { return { midi, "voct", midi, "gate" }; }
inline Player fromSequencer (int sequencer) { return { sequencer, "voct", sequencer, "gate" }; }

// A filter and an amplifier in row 1, the amplifier's envelope in row 2
// opened by the player's gate; the player's pitch tracks the filter. With a
// MIDI IN for velocityFrom the envelope is scaled by the key's velocity.
struct FilterAmp
{
    int vcf, vca, ampEnv;
};
FilterAmp filterAndAmp (PatchSketch& s, Player player, int source, const char* sourceOutput,
                        const ParamList& filter, const ParamList& ampShape, int velocityFrom = 0);

// The filter's own envelope in row 2, opened by the player's gate, on its CV input.
int filterEnvelope (PatchSketch& s, Player player, int vcf, const ParamList& shape);

// The same envelope mixed with a slow LFO (at lfoLevel) into the filter's
// CV: every note opens the filter, and the whole line breathes over bars.
void filterEnvelopeAndLfo (PatchSketch& s, Player player, int vcf, const ParamList& shape,
                           const ParamList& lfo, float lfoLevel);

// The envelope scaled by the key's velocity (a VCA in row 2 multiplying the
// two control voltages), for the amplifier's CV: soft keys play softly.
int withVelocity (PatchSketch& s, int midi, int envelope);

// An envelope in row 2 that opens a three-oscillator voice's FM index,
// scaled to depth (0..1) by a VCA used as an attenuator: a full 10 V
// envelope would drive the index to its top on every note.
int fmEnvelope (PatchSketch& s, Player player, int osc3, const ParamList& shape, float depth);

// A sequencer next to the MIDI IN that plays while a key is held and
// follows the key's pitch: RUN from the gate, TRANSP from V/OCT. So it
// plays in time with a running host, and from its own count in a stopped
// host or the standalone program, and never without a key.
int keyedSequencer (PatchSketch& s, int midi, const ParamList& params);

// The end of most patches: stereo effects in the given order in the last
// row after a mono or stereo source (right may be null), then the output.
// Returns the effects' ids in order, for macro links.
struct Stage
{
    const char* type;
    ParamList params;
};
std::vector<int> effectsToOutput (PatchSketch& s, int from, const char* left, const char* right,
                                  const std::vector<Stage>& stages, float outputDb);

} // namespace ovn::patchgen
