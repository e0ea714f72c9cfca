/*
 * Builds the sub-patches that many recipes share out of PatchSketch calls: each helper adds
 * modules by type and row, wires them by jack name and returns module ids so the caller can keep
 * wiring. Filters and amplifiers go in row 1, envelopes and their modulators in row 2, and effects
 * and the output in the last row. The helpers check nothing themselves; a bad type, knob or jack
 * lands in the sketch's problems list.
 */
#include "PatchParts.h"

namespace ovn::patchgen
{

ParamList envelope (float attackMs, float decayMs, float sustain, float releaseMs)
{
    return { { "attack", attackMs }, { "decay", decayMs }, { "sustain", sustain }, { "release", releaseMs } };
}

int gatedEnvelope (PatchSketch& s, int row, int gateFrom, const char* gateOutput, const ParamList& shape)
{
    const int env = s.add ("adsr", row, shape);
    s.wire (gateFrom, gateOutput, env, "gate");
    return env;
}

void playPitch (PatchSketch& s, int pitchFrom, std::initializer_list<int> oscillators)
{
    for (int osc : oscillators)
        s.wire (pitchFrom, "voct", osc, "voct");
}

SyncPair syncPair (PatchSketch& s, int midi, const ParamList& slaveParams)
{
    SyncPair p;
    p.master = s.add ("vco", 0);
    p.slave = s.add ("vco", 0, slaveParams);
    playPitch (s, midi, { p.master, p.slave });
    s.wire (p.master, "sin", p.slave, "sync");
    return p;
}

FilterAmp filterAndAmp (PatchSketch& s, Player player, int source, const char* sourceOutput,
                        const ParamList& filter, const ParamList& ampShape, int velocityFrom)
{
    FilterAmp v;
    v.vcf = s.add ("vcf", 1, filter);
    v.vca = s.add ("vca", 1);
    v.ampEnv = gatedEnvelope (s, 2, player.gateFrom, player.gateOutput, ampShape);
    s.wire (source, sourceOutput, v.vcf, "in");
    s.wire (player.pitchFrom, player.pitchOutput, v.vcf, "key");
    s.wire (v.vcf, "lp", v.vca, "in");
    // A velocityFrom of 0, the default, wires the envelope straight to the VCA; any other id puts
    // withVelocity's VCA between them, so the amplifier's CV comes from that VCA's "out" instead
    // of the envelope's "env".
    if (velocityFrom != 0)
        s.wire (withVelocity (s, velocityFrom, v.ampEnv), "out", v.vca, "cv");
    else
        s.wire (v.ampEnv, "env", v.vca, "cv");
    return v;
}

int filterEnvelope (PatchSketch& s, Player player, int vcf, const ParamList& shape)
{
    const int env = gatedEnvelope (s, 2, player.gateFrom, player.gateOutput, shape);
    s.wire (env, "env", vcf, "cv");
    return env;
}

void filterEnvelopeAndLfo (PatchSketch& s, Player player, int vcf, const ParamList& shape,
                           const ParamList& lfo, float lfoLevel)
{
    const int env = gatedEnvelope (s, 2, player.gateFrom, player.gateOutput, shape);
    const int motion = s.add ("lfo", 2, lfo);
    // The mixer is needed because the sketch refuses a second cable into the filter's single CV
    // jack; level1 at 1.0 passes the envelope whole, while lfoLevel scales the LFO's triangle
    // before the two are summed.
    const int sum = s.add ("mixer", 2, { { "level1", 1.0f }, { "level2", lfoLevel } });
    s.wire (env, "env", sum, "in1");
    s.wire (motion, "tri", sum, "in2");
    s.wire (sum, "out", vcf, "cv");
}

int withVelocity (PatchSketch& s, int midi, int envelope)
{
    const int touch = s.add ("vca", 2);
    s.wire (envelope, "env", touch, "in");
    s.wire (midi, "vel", touch, "cv");
    return touch;
}

int fmEnvelope (PatchSketch& s, Player player, int osc3, const ParamList& shape, float depth)
{
    const int env = gatedEnvelope (s, 2, player.gateFrom, player.gateOutput, shape);
    // depth is set on the VCA's "level" knob, so it caps how far the envelope can push the FM
    // input.
    const int amount = s.add ("vca", 2, { { "level", depth } });
    s.wire (env, "env", amount, "in");
    s.wire (amount, "out", osc3, "fm");
    return env;
}

int keyedSequencer (PatchSketch& s, int midi, const ParamList& params)
{
    const int sequencer = s.add ("seq16", 0, params);
    s.wire (midi, "gate", sequencer, "run");
    s.wire (midi, "voct", sequencer, "transpose");
    return sequencer;
}

std::vector<int> effectsToOutput (PatchSketch& s, int from, const char* left, const char* right,
                                  const std::vector<Stage>& stages, float outputDb)
{
    // Each stage takes the previous one's pair; a mono source feeds only
    // "left", which every stereo effect copies to its right side.
    std::vector<int> ids;
    // Trace with a VCA's "out", right null, and stages chorus then reverb: the chorus gets only
    // out into "left"; the reverb gets chorus.left and chorus.right; the output gets reverb.left
    // and reverb.right.
    for (const auto& stage : stages)
    {
        const int id = s.add (stage.type, PatchSketch::rows - 1, stage.params);
        s.wire (from, left, id, "left");
        if (right != nullptr)
            s.wire (from, right, id, "right");
        ids.push_back (id);
        from = id;
        // After the first stage the signal is a stereo pair, so right stops being null and both
        // sides are wired from then on.
        left = "left";
        right = "right";
    }

    // With no stages, the source goes straight to the output, mono into "left" alone if right is
    // null.
    const int out = s.output (outputDb);
    s.wire (from, left, out, "left");
    if (right != nullptr)
        s.wire (from, right, out, "right");
    return ids;
}

} // namespace ovn::patchgen
