/*
 * Builds the rack's built-in patches from static tables: a module table of type, row, HP and
 * parameter values, and a cable table whose ends are indexes into that module table. addModules
 * turns the module table into rack ids in table order, and addCables maps each cable end through
 * those ids, so a cable table is valid only against its own module list. Each build holds the rack
 * lock and the edit and batch scopes throughout, and starts from startEmpty.
 */
#include "BuiltInPatches.h"
#include "PatchValues.h"

#include <array>

namespace ovn
{

void PatchBuilder::startEmpty()
{
    // The swap is requested before anything is removed; resetting cableCounter to 0 makes
    // connectNext's colours start over, 0 to 7 for the basic polysynth.
    rack.requestHardSwap();
    rack.modules.clear();
    rack.cables.clear();
    rack.rows = 4;
    rack.width = 84;
    rack.cableCounter = 0;
}

int PatchBuilder::addModule (const juce::String& typeId, int row, int hp, const ParamList& params)
{
    // Parameters go through setParam one at a time, so an id the type lacks is skipped without
    // stopping the rest.
    const int id = rack.addModule (typeId, row, hp);
    for (const auto& p : params)
        setParam (id, p.id, p.value);
    return id;
}

void PatchBuilder::setParam (int moduleId, const juce::String& paramId, float value)
{
    // Two silent guards: no module under the id, or findParam below 0 for an unknown parameter id;
    // setParamSafely does the actual store.
    if (auto module = rack.getModule (moduleId))
        if (const int index = module->info.findParam (paramId); index >= 0)
            setParamSafely (*module, index, value);
}

void PatchBuilder::connect (int fromId, const juce::String& outputId, int toId, const juce::String& inputId, int colour)
{
    const auto from = rack.getModule (fromId);
    const auto to = rack.getModule (toId);
    // A missing module or unknown jack id is not checked here but passed on as index -1, so
    // rack.connect sees every request.
    rack.connect (fromId, from != nullptr ? from->info.findOutput (outputId) : -1,
                  toId, to != nullptr ? to->info.findInput (inputId) : -1, colour);
}

void PatchBuilder::connectNext (int fromId, const juce::String& outputId, int toId, const juce::String& inputId)
{
    connect (fromId, outputId, toId, inputId, rack.takeNextCableColour());
}

namespace
{

struct ModuleEntry
{
    const char* type;
    int row, hp;
    ParamList params;
};

// Cable ends name modules by their place in the patch's module table.
struct CableEntry
{
    int from;
    const char* output;
    int to;
    const char* input;
    // Below 0 asks for the rack's next colour through connectNext; 0 or more is used as given.
    int colour;
};

const std::vector<ModuleEntry>& basicPolysynthModules()
{
    // Built on first call and kept for the process; an entry's position is the index its cables
    // use, 0 for midi_in through 5 for output.
    static const std::vector<ModuleEntry> entries {
        { "midi_in", 0, 0,  {} },
        { "vco",     0, 8,  { { "drift", 0.3f } } },
        { "vcf",     0, 18, { { "cutoff", 420.0f }, { "res", 0.3f }, { "cv", 0.45f }, { "keytrack", 0.5f } } },
        { "adsr",    0, 28, { { "attack", 6.0f }, { "decay", 600.0f }, { "sustain", 0.45f }, { "release", 700.0f } } },
        { "vca",     0, 38, {} },
        { "output",  0, 76, {} },
    };
    return entries;
}

// Colours come from the rack's counter, 0 to 7 in this order.
const CableEntry basicPolysynthCables[] {
    { 0, "voct", 1, "voct", -1 },
    { 0, "gate", 3, "gate", -1 },
    { 1, "saw",  2, "in",   -1 },
    { 2, "lp",   4, "in",   -1 },
    { 3, "env",  4, "cv",   -1 },
    { 3, "env",  2, "cv",   -1 },
    { 0, "voct", 2, "key",  -1 },
    { 4, "out",  5, "left", -1 },
};

// Letters stand for positions in starterModules: A is 0 (the first midi_in), P is 15 (seq16), Y is
// 24 (output). Inserting or moving a module there shifts every later letter, so starterCables and
// the step loop must change with it.
enum StarterModule { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y };

const std::vector<ModuleEntry>& starterModules()
{
    // Each entry that names one of these gets its own copy, so both filters and each mixer pair
    // start from the same values.
    static const ParamList stereoFilter { { "type", 0.0f }, { "cutoff", 750.0f }, { "res", 0.3f }, { "drive", 0.0f },
                                          { "cv", 0.4f }, { "keytrack", 0.4f }, { "slope", 1.0f } };
    static const ParamList voiceMixer { { "level1", 0.8f }, { "level2", 0.5f } };
    static const ParamList returnMixer { { "level1", 0.9f }, { "level2", 0.45f } };

    // Row 0 holds oscillators, LFOs and voice mixers; row 1 filters, envelopes, amps and chorus;
    // row 2 a sequenced line with its own midi_in at voices 0; row 3 delay, return mixers, reverb
    // and output.
    static const std::vector<ModuleEntry> entries {
        { "midi_in",   0, 0,  { { "voices", 5.0f } } },
        { "osc3",      0, 8,  { { "wave1", 2.0f }, { "level1", 1.0f }, { "wave2", 2.0f }, { "tune2", 0.12f },
                                { "level2", 0.6f }, { "wave3", 0.0f }, { "oct3", 1.0f }, { "level3", 0.0f },
                                { "fm32", 0.28f }, { "unison", 0.5f }, { "detune", 22.0f }, { "spread", 1.0f },
                                { "drift", 0.35f } } },
        { "wavetable", 0, 30, { { "table", 3.0f }, { "position", 0.35f }, { "poscv", 0.45f }, { "drift", 0.3f } } },
        { "lfo",       0, 42, { { "rate", 0.11f } } },
        { "lfo",       0, 50, { { "sync", 1.0f } } },
        { "mixer",     0, 58, voiceMixer },
        { "mixer",     0, 68, voiceMixer },
        { "vcf",       1, 0,  stereoFilter },
        { "vcf",       1, 10, stereoFilter },
        { "adsr",      1, 20, { { "attack", 25.0f }, { "decay", 1800.0f }, { "sustain", 0.35f }, { "release", 1600.0f }, { "shape", 1.0f } } },
        { "adsr",      1, 30, { { "attack", 18.0f }, { "decay", 900.0f }, { "sustain", 0.85f }, { "release", 1900.0f }, { "shape", 1.0f } } },
        { "vca",       1, 40, {} },
        { "vca",       1, 46, {} },
        { "chorus",    1, 52, { { "rate", 0.35f }, { "depth", 0.45f }, { "mix", 0.35f } } },
        { "midi_in",   2, 0,  { { "voices", 0.0f } } },
        { "seq16",     2, 8,  { { "rate", 3.0f }, { "scale", 7.0f }, { "gate", 0.4f } } },
        { "vco",       2, 40, { { "unison", 0.25f }, { "drift", 0.2f } } },
        { "vcf",       2, 50, { { "type", 1.0f }, { "cutoff", 650.0f }, { "res", 0.62f }, { "drive", 0.3f }, { "cv", 0.45f }, { "keytrack", 0.5f } } },
        { "adsr",      2, 60, { { "attack", 1.0f }, { "decay", 230.0f }, { "sustain", 0.0f }, { "release", 160.0f }, { "shape", 1.0f } } },
        { "vca",       2, 70, {} },
        { "delay",     3, 0,  { { "time", 5.0f }, { "feedback", 0.45f }, { "mix", 0.4f }, { "tone", 4500.0f }, { "pingpong", 1.0f } } },
        { "mixer",     3, 10, returnMixer },
        { "mixer",     3, 20, returnMixer },
        { "reverb",    3, 30, { { "size", 0.82f }, { "damp", 0.45f }, { "width", 1.0f }, { "mix", 0.3f } } },
        { "output",    3, 76, { { "level", -15.0f } } },
    };
    return entries;
}

// Audio runs B and C through mixers F and G, filters H and I, amps L and M into chorus N;
// sequencer P drives Q, R and T into delay U; V and W mix both into reverb X and output Y. Colours
// follow role: 0 left and 7 right audio, 2 or 3 pitch, 1 gate, 4 envelope, 5 LFO.
const CableEntry starterCables[] {
    { A, "voct",  B, "voct",      2 },
    { A, "voct",  C, "voct",      2 },
    { A, "voct",  H, "key",       2 },
    { A, "voct",  I, "key",       2 },
    { A, "gate",  J, "gate",      1 },
    { A, "gate",  K, "gate",      1 },
    { D, "sin",   B, "unison",    5 },
    { E, "tri",   C, "pos",       5 },
    { B, "left",  F, "in1",       0 },
    { B, "right", G, "in1",       7 },
    { C, "out",   F, "in2",       0 },
    { C, "out",   G, "in2",       7 },
    { F, "out",   H, "in",        0 },
    { G, "out",   I, "in",        7 },
    { J, "env",   H, "cv",        4 },
    { J, "env",   I, "cv",        4 },
    { H, "lp",    L, "in",        0 },
    { I, "lp",    M, "in",        7 },
    { K, "env",   L, "cv",        4 },
    { K, "env",   M, "cv",        4 },
    { L, "out",   N, "left",      0 },
    { M, "out",   N, "right",     7 },
    { O, "voct",  P, "transpose", 2 },
    { O, "gate",  P, "run",       1 },
    { P, "voct",  Q, "voct",      3 },
    { P, "voct",  R, "key",       3 },
    { P, "gate",  S, "gate",      1 },
    { Q, "saw",   R, "in",        0 },
    { R, "lp",    T, "in",        0 },
    { S, "env",   T, "cv",        4 },
    { S, "env",   R, "cv",        4 },
    { T, "out",   U, "left",      6 },
    { N, "left",  V, "in1",       0 },
    { N, "right", W, "in1",       7 },
    { U, "left",  V, "in2",       6 },
    { U, "right", W, "in2",       6 },
    { V, "out",   X, "left",      0 },
    { W, "out",   X, "right",     7 },
    { X, "left",  Y, "left",      0 },
    { X, "right", Y, "right",     7 },
};

// The sequencer's riff: semitones per step, and which steps sound ("x").
constexpr std::array<float, 16> starterSteps { 0, 7, 12, 3, 10, 15, 7, 19, 0, 12, 5, 10, 15, 24, 12, 7 };
// One character per step, 'x' for 1 and anything else for 0: step 1 sounds, step 2 is silent.
constexpr const char* starterGates = "x.xxx.xx.xxx.x.x";

// ids[i] is the rack id of entries[i]; a refused module leaves 0 in its slot, so later indexes
// stay aligned.
std::vector<int> addModules (PatchBuilder& builder, const std::vector<ModuleEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& entry : entries)
        ids.push_back (builder.addModule (entry.type, entry.row, entry.hp, entry.params));
    return ids;
}

// count comes from the array type, so the loop covers exactly the table; every from and to must be
// an index below ids.size().
template <size_t count>
void addCables (PatchBuilder& builder, const std::vector<int>& ids, const CableEntry (&entries)[count])
{
    for (const auto& c : entries)
    {
        if (c.colour < 0)
            builder.connectNext (ids[(size_t) c.from], c.output, ids[(size_t) c.to], c.input);
        else
            builder.connect (ids[(size_t) c.from], c.output, ids[(size_t) c.to], c.input, c.colour);
    }
}

} // namespace

void Rack::buildBasicPolysynth()
{
    const juce::ScopedLock sl (lock);
    EditScope edit (*this);
    BatchScope batch (*this);

    PatchBuilder builder (*this);
    builder.startEmpty();
    const auto ids = addModules (builder, basicPolysynthModules());
    addCables (builder, ids, basicPolysynthCables);
}

void Rack::buildStarterPatch()
{
    const juce::ScopedLock sl (lock);
    EditScope edit (*this);
    BatchScope batch (*this);

    PatchBuilder builder (*this);
    builder.startEmpty();
    const auto ids = addModules (builder, starterModules());

    // Step parameter ids are 1-based with two digits: s = 0 sets step01 to 0 and gate01 to 1, s =
    // 1 sets step02 to 7 and gate02 to 0.
    for (int s = 0; s < 16; ++s)
    {
        const auto number = juce::String (s + 1).paddedLeft ('0', 2);
        builder.setParam (ids[P], "step" + number, starterSteps[(size_t) s]);
        builder.setParam (ids[P], "gate" + number, starterGates[s] == 'x' ? 1.0f : 0.0f);
    }

    addCables (builder, ids, starterCables);
}

// Unlike the builds above, no BatchScope is taken, the swap is requested after clearing, and
// rebuildGraph is called here.
void Rack::loadEmpty()
{
    const juce::ScopedLock sl (lock);
    EditScope edit (*this);
    modules.clear();
    cables.clear();
    requestHardSwap();
    rebuildGraph();
}

} // namespace ovn
