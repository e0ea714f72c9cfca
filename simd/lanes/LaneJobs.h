#pragma once

// What a module hands a voice-parallel kernel: plain pointers and numbers, so
// that kernels built for any instruction set read the same records. Only
// constants and plain structures here, no functions.

#include "simd/VoiceLimits.h"

#include <cstddef>
#include <cstdint>

namespace ovn
{

// Sections in the direct and delayed paths of each 2x half-band stage (stage
// 0 nearest the host rate): the framework's standard-quality design.
constexpr int halfBandUpDirect[2] { 3, 2 }, halfBandUpDelayed[2] { 2, 2 };
constexpr int halfBandDownDirect[2] { 2, 2 }, halfBandDownDelayed[2] { 2, 1 };
constexpr int halfBandStateRows = 9;

// A band-limited table as the kernels read it: its samples level by level
// and, for the shared ramp and triangle, the spline steps of frame 0.
struct TableView
{
    const float* samples;
    const std::int64_t* levelOffset;    // kMipLevels entries
    const float* steps;                 // null when the table has none
};

// One direction of a half-band resampler over a sub-block, voice-minor rows
// in and out. Lanes are run a register at a time; a register that holds a
// running lane runs whole, but the state of its other lanes is kept as it was.
struct HalfBandJob
{
    const float* coefficients[2];   // per stage: the direct path's, then the delayed path's
    VoiceRow* state;                // halfBandStateRows rows
    const VoiceRow* in;
    VoiceRow* out;
    int frames;                     // at the host rate
    int stages;                     // 1 for 2x, 2 for 4x
    std::uint32_t running;          // bit v: lane v runs
};

// The wavefolder's sub-block: voices 0 .. active - 1 go up, through the
// fold and down again; the DC blocker follows, except for idle voices,
// which give zeros and keep their blocker's state.
struct WavefolderJob
{
    const float* in[kMaxVoices];    // by the voice reading rule
    const float* cv[kMaxVoices];    // fold CV per voice; null when unpatched
    float* out[kMaxVoices];
    const float* fold;              // the fold knob's ramp, frame by frame
    float cvDepth;                  // the CV knob x 0.1
    float bias;                     // 0.5 x symmetry
    int frames;
    int active;
    std::uint32_t idle;             // bit v: voice v is idle
    HalfBandJob up, down;           // in, out and running are set by the kernel
    VoiceRow* dry;                  // kSubBlockFrames rows
    VoiceRow* drive;                // kSubBlockFrames rows
    VoiceRow* wide;                 // 4 kSubBlockFrames rows
    VoiceRow* wet;                  // kSubBlockFrames rows
    float* dcIn;                    // kMaxVoices
    float* dcOut;                   // kMaxVoices
};

// The filter's per-voice control values of a sub-block: cutoff in Hz and
// resonance, worked out voice by voice and turned voice-minor. Lanes from
// `voices` to the end of their register get a quiet, stable setting.
struct VcfControlsJob
{
    const float* cv[kMaxVoices];        // by the voice reading rule (silence when unpatched)
    const float* key[kMaxVoices];
    const float* res[kMaxVoices];
    const float* logCutoff;             // the cutoff knob's ramp (log2 Hz), frame by frame
    const float* resonance;             // the resonance knob's ramp
    float cvAmount, keyAmount, maxCutoff;
    int frames;
    int voices;
    VoiceRow* cutoff;                   // kSubBlockFrames rows out
    VoiceRow* resonanceOut;
};

// Filter state of all voices, voice-minor.
struct VcfState
{
    alignas (32) float s1[kMaxVoices], s2[kMaxVoices], s3[kMaxVoices], s4[kMaxVoices], hp[kMaxVoices];   // ladder and ACID
    alignas (32) float sv[8][kMaxVoices];                                                                // SVF integrators
};

// One frame's coefficients of every voice (the SVF reuses the first fields).
// The ladder's poles in closed form: pole j's output is gain[j] times the
// saturated input plus its state part, its next state twice that less the
// state; the feedback sum S weighs the four states by weight[j].
struct VcfCoefficients
{
    alignas (32) float g1[kMaxVoices], a[kMaxVoices], k[kMaxVoices], invDen[kMaxVoices], lpGain[kMaxVoices], bpGain[kMaxVoices];
    alignas (32) float oneMinusG1[kMaxVoices], oneMinusA[kMaxVoices];
    alignas (32) float gain[4][kMaxVoices], weight[4][kMaxVoices];
};

enum VcfType { vcfLadder, vcfAcid, vcfSvf };

// The filter proper over one sub-block at the oversampled rate: every
// register of voices holding a running lane runs; afterwards the lanes set
// in `kept` (idle voices, lanes past the voices, quads that do not run) get
// their state back as it was.
struct VcfFilterJob
{
    int frames, factor;
    int lanes;                          // the voices rounded up to whole quads
    float rate;                         // the oversampled rate
    int type;                           // VcfType
    bool slope24, drive;
    bool used[3];                       // LP, BP, HP plugged
    std::uint32_t running, kept;
    const float* gainAt;                // per frame: the fade's gain times 5
    const float* driveGain;             // per frame, when drive
    const float* driveNorm;
    const VoiceRow* cutoff;
    const VoiceRow* resonance;
    const VoiceRow* input;              // factor x frames rows
    VoiceRow* result[3];                // factor x frames rows each
    VcfState* state;
    VcfCoefficients* coefficients;
};

// The three-oscillator voice: seven unison partners side by side in eight
// lanes (the eighth idles at zero).
constexpr int tripleOscPartners = 7;
constexpr int tripleOscLanes = 8;

// What a sub-block's parameters say, for every voice.
struct TripleOscBlock
{
    int frames;
    int wave[3];
    float incrementScale[3];                     // 2^(octave + tune / 12) x middle C / rate
    float level[3];                              // includes the 1 / max (sum, 1)
    float fm21, fm32, feedback, unison;
    alignas (32) float ratio[tripleOscLanes];
    float leftGain[tripleOscPartners], rightGain[tripleOscPartners];
    float maxRatio, holdDecay;
    bool stereoUsed, monoUsed;
    TableView ramp, triangle;
};

// One voice's partners, partner-minor.
struct TripleOscVoice
{
    alignas (32) float phase1[tripleOscLanes], phase2[tripleOscLanes], phase3[tripleOscLanes];
    alignas (32) float prevMod1[tripleOscLanes], prevMod2[tripleOscLanes], last3[tripleOscLanes];
    alignas (32) float heldAdvance1[tripleOscLanes], heldAdvance2[tripleOscLanes];
};

// Per-frame values of one voice's sub-block, frame-contiguous; the partner
// passes read them.
struct TripleOscFrames
{
    alignas (32) float index21[kSubBlockFrames], index32[kSubBlockFrames];
    alignas (32) float weight[kSubBlockFrames], gain[kSubBlockFrames];       // partner weight t (0 when off)
    alignas (32) float pitchFactor[kSubBlockFrames];                          // 2^(V/OCT + drift)
    alignas (32) float inc[3][kSubBlockFrames];
    alignas (32) int level[3][kSubBlockFrames];
    alignas (32) float partnerInc[kSubBlockFrames], phase[kSubBlockFrames];
    alignas (32) int partnerLevel[kSubBlockFrames];
    alignas (32) float out1[kSubBlockFrames], out2[kSubBlockFrames], out3[kSubBlockFrames];
    alignas (32) float left[kSubBlockFrames], right[kSubBlockFrames], mono[kSubBlockFrames];

    // With unison, frame by frame, partner lanes side by side.
    alignas (32) float running[kSubBlockFrames];                 // lanes that run: 7, or the centre alone
    alignas (32) float lanePhase[kSubBlockFrames][tripleOscLanes];
    alignas (32) int laneLevel[kSubBlockFrames][tripleOscLanes];
    alignas (32) float lanes1[kSubBlockFrames][tripleOscLanes], lanes2[kSubBlockFrames][tripleOscLanes];
    alignas (32) float lanes3[kSubBlockFrames][tripleOscLanes];
    // Each oscillator's free-running phase of every partner at every frame, before it advances.
    alignas (32) float phaseAt[3][kSubBlockFrames][tripleOscLanes];
};

// One voice of the three-oscillator voice over a sub-block.
struct TripleOscJob
{
    const TripleOscBlock* block;
    const float* voct;
    const float* fmCv;
    const float* uniCv;
    const float* drift;                          // the voice's drift in octaves, frame by frame
    TripleOscVoice* voice;
    TripleOscFrames* scratch;
    float* left;                                 // null when no stereo output is plugged
    float* right;
    float* mono;                                 // null when unplugged
};

// The wavetable oscillator: what a voice keeps between sub-blocks (its drift
// stays with the module).
constexpr int wavetablePartners = 6;

struct WavetableVoice
{
    float phase, subPhase, lastSync;
    float unisonPhase[wavetablePartners];
};

// Working rows of one sub-block, voice-major and voice-minor.
struct WavetableScratch
{
    alignas (32) float inc[kMaxVoices][kSubBlockFrames];
    alignas (32) float phase[kMaxVoices][kSubBlockFrames];
    alignas (32) float subPhase[kMaxVoices][kSubBlockFrames];
    alignas (32) float incRows[kSubBlockFrames][kMaxVoices];
    alignas (32) float restartRows[kSubBlockFrames][kMaxVoices];
    alignas (32) float phaseRows[kSubBlockFrames][kMaxVoices];
    alignas (32) float subRows[kSubBlockFrames][kMaxVoices];
    bool restart[kMaxVoices][kSubBlockFrames];
    bool restarted[kMaxVoices];
};

// The wavetable oscillator's sub-block, every voice.
struct WavetableJob
{
    int frames;
    int voices;
    std::uint32_t idle;                          // bit v: voice v is idle (the module silences it; its state stays)
    const float* voct[kMaxVoices];               // these and out, sub: for the voices that sound
    const float* fm[kMaxVoices];
    const float* pos[kMaxVoices];
    const float* sync[kMaxVoices];
    const float (*drift)[kSubBlockFrames];       // each voice's drift in octaves, frame by frame
    const float* positionRamp;                   // the position knob's ramp, frame by frame
    float base, posDepth, fmDepth, unison, gain, inverseRate;
    int partners, frameCount;
    bool posConnected, syncConnected, mainOn, subOn;
    TableView table;
    const float* unisonRatios;                   // wavetablePartners
    WavetableVoice* voiceState;                  // kMaxVoices
    float* out[kMaxVoices];
    float* sub[kMaxVoices];
    WavetableScratch* scratch;
    float* lastPosition;                         // kMaxVoices out: each voice's morph position on its last frame
};

// The VCO: per voice eight lanes, the oscillator, its six unison partners and
// a spare lane; four waves.
constexpr int vcoLanes = 8;
constexpr int vcoWaves = 4;
constexpr int vcoStepFrames = 16;               // frames a band-limited step's residual spans
constexpr int vcoStepPhases = 64;               // its tabulated offsets per frame
// Phase and width rows start this far into their arrays: the slot just before
// a row's frame 0 holds the value before the sub-block, so that a register of
// frames and the same frames one earlier are both plain loads.
constexpr int vcoRowLead = 8;

// The tabulated band-limited steps and corners (BandLimitedSteps.h).
struct StepTablesView
{
    const float (*step)[vcoStepFrames];
    const float (*stepChange)[vcoStepFrames];
    const float (*corner)[vcoStepFrames];
    const float (*cornerChange)[vcoStepFrames];
    float delay;
};

// Hard sync reads SYNC through a binomial smoothing (vcoSyncSmoothing passes
// of a two-frame mean, centred half that many frames back) and places each
// rising crossing of the smoothed signal with a quintic through the six
// frames around it, two of them after it: a reset comes five frames after
// SYNC itself crosses zero.
constexpr int vcoSyncSmoothing = 6;
// SYNC samples kept from one sub-block to the next: the smoothing's and the
// quintic's reach back, rounded up to whole registers.
constexpr int vcoSyncHistory = 16;
static_assert (vcoSyncHistory >= vcoSyncSmoothing + 5 && vcoSyncHistory % 8 == 0);

struct VcoVoice
{
    alignas (32) float phases[vcoLanes];         // lane 0 is the oscillator, 1..6 its partners
    alignas (32) float syncHistory[vcoSyncHistory];   // the last SYNC samples, oldest first
    float pending[vcoWaves];                     // each wave's sample not yet written, before x 5
};

// A synced voice's band-limited steps and corners still owed to the coming
// frames, per wave: frame j of the next sub-block takes wave[w][j].
struct VcoOwedSteps
{
    alignas (32) float wave[vcoWaves][vcoStepFrames];
    bool any;
};

// Lane 0 of every voice for one sub-block: what the passes hand on.
struct VcoVoiceFrames
{
    alignas (32) float increment[kMaxVoices][kSubBlockFrames];
    alignas (32) float phase[kMaxVoices][vcoRowLead + kSubBlockFrames];   // from vcoRowLead on
    alignas (32) int level[kMaxVoices][kSubBlockFrames];
    alignas (32) float width[kMaxVoices][vcoRowLead + kSubBlockFrames];   // from vcoRowLead on
    int sharedLevel[kMaxVoices];                 // the level of every frame, or -1 when they differ
    // Hard-sync resets: frame, fraction after the crossing.
    int resetCount[kMaxVoices];
    int resetFrame[kMaxVoices][kSubBlockFrames];
    float resetFraction[kMaxVoices][kSubBlockFrames];
};

// Per-frame working arrays of the voice being rendered, lane by lane.
struct VcoScratch
{
    alignas (32) float laneIncrement[vcoLanes][kSubBlockFrames];
    alignas (32) float phase[vcoLanes][vcoRowLead + kSubBlockFrames];    // from vcoRowLead on
    alignas (32) int level[vcoLanes][kSubBlockFrames];
    alignas (32) float raw[kSubBlockFrames];
    alignas (32) float ramp[kSubBlockFrames];    // lane 0's ramp reads, for the pulse
    alignas (32) float corrections[kSubBlockFrames + vcoStepFrames];
    int busy[kMaxVoices];
    int lonely[kMaxVoices];
};

// The VCO's sub-block, every voice.
struct VcoJob
{
    int frames;
    int voices;
    std::uint32_t idle;                          // bit v: voice v is idle (the module silences it)
    const float* voct[kMaxVoices];               // these and out: for the voices that sound
    const float* fm[kMaxVoices];
    const float* pwm[kMaxVoices];
    const float* sync[kMaxVoices];
    const float (*drift)[kSubBlockFrames];       // each voice's drift in octaves, frame by frame
    const float* pitch;                          // the base pitch's ramp, frame by frame
    bool fmConnected, syncConnected;
    bool connected[vcoWaves];
    float pulseWidth, pwmAmount, fmAmount, incrementScale, norm;
    bool unison;
    int oscillators;
    alignas (32) float weights[vcoLanes];
    const float* laneRatios;                     // vcoLanes
    TableView ramp, triangle;
    StepTablesView steps;
    VcoVoice* voiceState;                        // kMaxVoices
    VcoOwedSteps* owed;                          // kMaxVoices
    float* out[vcoWaves][kMaxVoices];
    VcoVoiceFrames* lone;
    VcoScratch* scratch;
};

} // namespace ovn
