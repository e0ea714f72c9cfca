#pragma once

#include "Module.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ovn
{

struct RackSlot
{
    ModulePtr module;
    int row = 0;
    int hp = 0;
};

struct Cable
{
    int from = 0;
    int fromPort = 0;
    int to = 0;
    int toPort = 0;
    int colour = 0;
};

struct ModuleMove
{
    int id = 0;
    int row = 0;
    int hp = 0;
};

// The host's timing for one block, as the processor read it from the play head.
struct Transport
{
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool playing = false;
    bool positionValid = false;
};

// Held velocities by MIDI channel (0..15) and note; 0 means not held. Only
// the audio thread writes it (prepare clears it while no block runs); each
// entry is an atomic, so any thread may read one, at most a block old.
class NoteTable
{
public:
    NoteTable() noexcept { clear(); }

    int velocity (int channel, int note) const noexcept
    {
        return entries[index (channel, note)].load (std::memory_order_relaxed);
    }

    void set (int channel, int note, int value) noexcept
    {
        entries[index (channel, note)].store ((std::uint8_t) value, std::memory_order_relaxed);
    }

    void clearChannel (int channel) noexcept
    {
        for (int note = 0; note < 128; ++note)
            set (channel, note, 0);
    }

    void clear() noexcept
    {
        for (auto& entry : entries)
            entry.store (0, std::memory_order_relaxed);
    }

private:
    static size_t index (int channel, int note) noexcept { return (size_t) ((channel & 15) * 128 + (note & 127)); }

    std::array<std::atomic<std::uint8_t>, 16 * 128> entries;
};

constexpr int kMaxRows = 8;
constexpr int kMinWidth = 20;
constexpr int kMaxWidth = 200;
constexpr int kCableColours = 8;
constexpr int kUndoLimit = 100;
constexpr int kRetiredSlots = 8;
// Module ids run from 1 to this. The patch loader renumbers any id above it,
// so the rack never hands one out: a saved rack loads back unchanged.
constexpr int kMaxModuleId = 1000000000;
// Room for a note-on for every note of every channel plus an ordinary block's events.
constexpr int kReplayBytes = 32768;

// A macro index as stored: 0..63, or -1 for anything else.
int clampMacroIndex (int macro) noexcept;

// A cable colour as stored: always a palette index.
int clampCableColour (int colour) noexcept;

// The output modules of a module list, in list order.
std::vector<Module*> collectOutputModules (const std::vector<RackSlot>& slots);

// The slot of the module with this id in a module list (the first), or null.
const RackSlot* findSlot (const std::vector<RackSlot>& slots, int moduleId) noexcept;

// Everything the rack view draws, copied in one go under the rack lock.
struct RackContents
{
    int rows = 0;
    int width = 0;
    std::vector<RackSlot> modules;
    std::vector<Cable> cables;
    int graphVersion = 0;
};

// The engine: modules in rows and HP, cables between their ports, the undo
// history and the lock-free hand-over of processing plans to the audio thread.
//
// Threads. Every structural edit, undo step, patch load or save runs under
// `lock`: on the message thread, and on whatever thread a host restores or
// saves the plug-in state on. So whoever reads the rack's structure takes
// `lock` too (the accessors below say how); the audio thread never does: it
// sees the rack only through published plans and atomics. Plans and the
// modules they hold are freed on the message thread only.
class Rack final : private juce::Timer
{
public:
    Rack();
    ~Rack() override;

    // The immutable processing plan handed to the audio thread.
    struct Graph
    {
        struct InputSource   { InputPort* input; const OutputPort* source; };
        struct OutputLink    { OutputPort* output; bool connected; };
        struct MacroBinding  { Module* module; int param; int macro; };

        std::vector<ModulePtr> order;
        std::vector<InputSource> inputSources;
        std::vector<OutputLink> outputConnections;
        std::vector<MacroBinding> macroBindings;
        std::vector<Module*> outputModules;
        std::vector<int> marks;
        bool gateDrivesEnvelope = false;
        // Travels with the plan so the audio thread can never install a
        // whole-patch change without its fade.
        bool hardSwap = false;
    };

    enum Mark { markOther = 0, markMidiIn = 1, markEnvelope = 2 };

    // One user action: one undo step, however many edits it nests.
    class EditScope
    {
    public:
        explicit EditScope (Rack& r) : rack (r) { rack.beginEdit(); }
        ~EditScope() { rack.endEdit(); }
    private:
        Rack& rack;
        JUCE_DECLARE_NON_COPYABLE (EditScope)
    };

    // Defers plan rebuilds until the outermost batch ends.
    class BatchScope
    {
    public:
        explicit BatchScope (Rack& r);
        ~BatchScope();
    private:
        Rack& rack;
        JUCE_DECLARE_NON_COPYABLE (BatchScope)
    };

    //==== Edits (message thread, rack lock) ====
    int addModule (const juce::String& typeId, int row, int hp);
    int addModuleNear (const juce::String& typeId, int preferredRow, int preferredHp);
    bool findFreeSpot (int widthHP, int preferredRow, int preferredHp, int& row, int& hp) const;
    bool isSpaceFree (int row, int hp, int widthHP) const;
    void removeModule (int id);
    bool moveModules (const std::vector<ModuleMove>& moves);
    std::vector<ModuleMove> planModuleMove (int id, int targetRow, int targetHp) const;
    void connect (int fromId, int output, int toId, int input, int colour);
    int findCableInto (int toId, int input) const;
    void removeCable (int index);
    void setCableColour (int index, int colour);
    void setParamMacro (int moduleId, int paramIndex, int macro);
    bool resize (int newRows, int newWidth);
    void clear();
    // Takes the lock itself; the module stays alive while the pointer is held.
    ModulePtr getModule (int id) const;
    void prepare (double newSampleRate);

    //==== Patch documents ====
    juce::ValueTree savePatch (bool light) const;
    // Builds first, without the lock, what the patch's stored module state
    // needs built (a user wavetable takes up to a few hundred milliseconds),
    // since a host's state call and prepare wait for the lock.
    void loadPatch (const juce::ValueTree& patch);
    // That slow part alone, for a caller that takes the lock around
    // loadPatch; loadPatch then only finds what it built. Any thread.
    static void prepareToLoad (const juce::ValueTree& patch);

    //==== The preset ====
    // The category and name of the preset the rack's contents came from, as
    // the preset bar shows them. Every undo step carries them with the
    // contents, so an undo or redo across a patch load names the patch it
    // brings back. Setting them is no undo step of its own. Each is cut to
    // a file name's length, the longest the library could give. Take the lock.
    struct PresetInfo
    {
        juce::String category, name;
    };
    void setPresetInfo (const PresetInfo& info);
    PresetInfo getPresetInfo() const;

    //==== Undo history ====
    void pushUndoSnapshot();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void clearHistory();

    //==== Built-in patches ====
    void buildStarterPatch();
    void buildBasicPolysynth();
    // Removes every module and cable in one undo step with a faded swap,
    // keeping size, id counter and cable counter.
    void loadEmpty();

    //==== Plan ====
    void rebuildGraph();
    void requestHardSwap();

    //==== Audio thread ====
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                       const std::atomic<float>* const* macroValues, const Transport& transport) noexcept;

    // Set by the editor's panic after its all-notes-off; served at the next block.
    void requestReset() noexcept { resetRequest.store (true); }

    //==== Read access for the view and the editor ====
    // The rack lock. Hold it for as long as you use anything that
    // getModules() or getCables() returned: both lists change under it, on
    // the message thread and on a host's thread restoring a state. (Only
    // code that alone owns a rack, as a test does, may skip it.)
    juce::CriticalSection& getLock() const noexcept { return lock; }
    // Caller holds getLock().
    const std::vector<RackSlot>& getModules() const noexcept { return modules; }
    // Caller holds getLock().
    const std::vector<Cable>& getCables() const noexcept { return cables; }

    // Copies for timers and painting; each takes the lock itself, so what
    // comes back is one consistent state however the rack changes meanwhile.
    RackContents copyContents() const;
    std::vector<RackSlot> copyModules() const;
    std::vector<Cable> copyCables() const;

    // These take the lock themselves.
    int getRows() const;
    int getWidth() const;
    int getMaxId() const;
    double getSampleRate() const;
    int getCableCounter() const;
    // The colour of the next cable a user draws; advances the counter.
    int takeNextCableColour();
    int undoSize() const;
    int redoSize() const;

    // Atomics: no lock needed.
    int getGraphVersion() const noexcept { return graphVersion.load(); }
    int getEditCounter() const noexcept { return editCounter.load(); }
    void countEdit() noexcept { ++editCounter; }

    // The velocity of a held note (channel 0..15), 0 when not held; any
    // thread, at most one block old.
    int getHeldVelocity (int channel, int note) const noexcept { return noteTable.velocity (channel, note); }

    // Message thread (also called by the rack's timer).
    void freeRetiredGraphs();

private:
    friend class PatchBuilder;

    // What read gives, read under the lock.
    template <typename Read>
    auto underLock (Read read) const
    {
        const juce::ScopedLock sl (lock);
        return read();
    }

    void timerCallback() override;
    void beginEdit();
    void endEdit();
    // An undo step: the light patch with the preset's category and name.
    juce::ValueTree takeSnapshot() const;
    void restoreSnapshot (const juce::ValueTree& snapshot);
    void installPendingGraph() noexcept;
    void handOver (const juce::MidiBuffer*& modulesMidi, const juce::MidiBuffer& hostMidi) noexcept;
    void retire (int frames) noexcept;
    void updateNoteTable (const juce::MidiBuffer& midi) noexcept;
    void readMacros (const std::atomic<float>* const* macroValues) noexcept;
    void moveMacros (int frames, int framesLeft) noexcept;
    void takeNewestPlan() noexcept;
    void addReplayEvent (const juce::uint8* data, int numBytes, int position) noexcept;
    std::atomic<Graph*>* freeRetiredSlot() noexcept;
    void publish (Graph* plan);
    void dispose (Graph* plan);
    int freeModuleId() const;
    int widthOf (const RackSlot& slot) const noexcept;
    bool spanInside (int row, int hp, int widthHP) const noexcept;
    bool layoutValid (const std::vector<RackSlot>& slots) const noexcept;

    std::vector<juce::ValueTree> undoStack, redoStack;
    int undoDepth = 0;
    bool restoring = false;
    juce::ValueTree editStartSnapshot;
    mutable juce::CriticalSection lock;

    std::vector<RackSlot> modules;
    std::vector<Cable> cables;
    PresetInfo presetInfo;
    int rows = 4;
    int width = 84;
    int maxId = 0;
    int cableCounter = 0;
    double sampleRate = 48000.0;
    std::atomic<int> graphVersion { 0 };
    std::atomic<int> editCounter { 0 };

    // Plan hand-over and rendering state.
    std::atomic<Graph*> pendingGraph { nullptr };
    std::array<std::atomic<Graph*>, kRetiredSlots> retiredGraphs {};
    Graph* currentGraph = nullptr;
    Graph* retiringGraph = nullptr;
    Graph* waitingGraph = nullptr;   // taken from pendingGraph, waiting for its fade-out
    // Plans replaced off the message thread (a host restoring its state),
    // kept under `lock` until the message thread frees them and their modules.
    std::vector<Graph*> plansToFree;
    int retireCountdown = 0;
    std::array<float, kMacroCount> lastMacroValues {};  // the value each macro's links were last moved to
    std::uint64_t movingMacros = 0;             // bit i: macro i moved, its links follow over this block
    int voiceMask = 0;
    int previousVoiceMask = 0;
    bool forceMacroRefresh = true;
    std::atomic<bool> resetRequest { false };
    int batchDepth = 0;
    bool rebuildPending = false;
    bool hardSwapRequest = false;
    enum FadeState { fadeNone = 0, fadingOut = 1, fadingIn = 2 };
    int fadeState = fadeNone;
    float fadeGain = 1.0f;
    NoteTable noteTable;
    juce::MidiBuffer replayMidi;

    JUCE_DECLARE_NON_COPYABLE (Rack)
};

} // namespace ovn
