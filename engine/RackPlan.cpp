// The processing plan: built and published under the rack lock (on the
// message thread, or on a host's thread restoring a state), taken, installed
// and retired on the audio thread, freed on the message thread.
//
// Hand-over scheme. `pendingGraph` is the only meeting point: each side takes
// a plan out of it with an atomic exchange and from then on owns it alone.
// - A publisher first takes back an untaken plan (whose hard-swap flag the new
//   plan inherits, so a faded swap is never lost to a quick follow-up edit)
//   and disposes of it, then stores the new one. Off the message thread the
//   untaken plan waits in `plansToFree` for the message thread, since it may
//   hold the last reference to a removed module.
// - The audio thread never looks inside a plan that is still pending. It moves
//   it into `waitingGraph`, where it stays while the old plan fades out (hard
//   swap) or until the previous replaced plan has been retired (ordinary). A
//   newer publication meanwhile is taken too, inherits the waiting plan's
//   hard-swap flag, and the superseded one leaves through a retired slot: it
//   is only taken when such a slot is free, so nothing is freed here.
// - A replaced plan stays `retiringGraph` for 64 more frames, the length of
//   the input crossfades that may still read the outputs of modules only it
//   keeps alive, then goes into one of the retired slots, which only the
//   audio thread fills and only the message thread empties.

#include "Rack.h"

#include <algorithm>

namespace ovn
{
namespace
{

constexpr int crossfadeFrames = 64;
constexpr int retireDelayFrames = 64;

// Without a message manager (tools, benchmarks) the one thread there is counts as it.
bool isMessageThread() noexcept
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

int markOf (const Module& module)
{
    if (module.info.typeId == "midi_in")
        return Rack::markMidiIn;
    if (module.info.typeId == "adsr")
        return Rack::markEnvelope;
    return Rack::markOther;
}

// MIDI inputs first, then every module after the modules that feed it; inside
// a cycle the first remaining module in row and HP order goes first and hears
// its feedback one sub-block late.
std::vector<ModulePtr> processingOrder (const std::vector<RackSlot>& modules, const std::vector<Cable>& cables)
{
    std::vector<const RackSlot*> work;
    for (const auto& slot : modules)
        work.push_back (&slot);
    std::stable_sort (work.begin(), work.end(), [] (const RackSlot* a, const RackSlot* b)
    {
        return a->row != b->row ? a->row < b->row : a->hp < b->hp;
    });

    const auto waiting = [&work] (int id)
    {
        return std::any_of (work.begin(), work.end(), [id] (const RackSlot* s) { return s->module->id == id; });
    };
    const auto blocked = [&] (const RackSlot* slot)
    {
        const int id = slot->module->id;
        return std::any_of (cables.begin(), cables.end(), [&] (const Cable& c)
        {
            return c.to == id && c.from != id && waiting (c.from);
        });
    };

    std::vector<ModulePtr> order;
    while (! work.empty())
    {
        const auto midi = std::find_if (work.begin(), work.end(),
                                        [] (const RackSlot* s) { return markOf (*s->module) == Rack::markMidiIn; });
        if (midi != work.end())
            std::rotate (work.begin(), midi, midi + 1);

        auto chosen = std::find_if_not (work.begin(), work.end(), blocked);
        if (chosen == work.end())
            chosen = work.begin();

        order.push_back ((*chosen)->module);
        work.erase (chosen);
    }
    return order;
}

bool isGateToEnvelope (const Cable& cable, const std::vector<RackSlot>& modules)
{
    const auto* from = findSlot (modules, cable.from);
    const auto* to = findSlot (modules, cable.to);
    if (from == nullptr || to == nullptr
        || markOf (*from->module) != Rack::markMidiIn || markOf (*to->module) != Rack::markEnvelope)
        return false;

    const auto& outputs = from->module->info.outputs;
    const auto& inputs = to->module->info.inputs;
    return cable.fromPort >= 0 && cable.fromPort < (int) outputs.size() && outputs[(size_t) cable.fromPort].id == "gate"
        && cable.toPort >= 0 && cable.toPort < (int) inputs.size() && inputs[(size_t) cable.toPort].id == "gate";
}

std::unique_ptr<Rack::Graph> buildPlan (const std::vector<RackSlot>& modules, const std::vector<Cable>& cables)
{
    auto plan = std::make_unique<Rack::Graph>();
    plan->order = processingOrder (modules, cables);

    for (const auto& module : plan->order)
    {
        const int id = module->id;
        for (size_t i = 0; i < module->inputs.size(); ++i)
        {
            const OutputPort* source = nullptr;
            const auto cable = std::find_if (cables.begin(), cables.end(),
                                             [&] (const Cable& c) { return c.to == id && c.toPort == (int) i; });
            if (cable != cables.end())
                if (const auto* from = findSlot (modules, cable->from))
                    if (cable->fromPort >= 0 && cable->fromPort < (int) from->module->outputs.size())
                        source = &from->module->outputs[(size_t) cable->fromPort];
            plan->inputSources.push_back ({ &module->inputs[i], source });
        }

        for (size_t i = 0; i < module->outputs.size(); ++i)
        {
            const bool connected = std::any_of (cables.begin(), cables.end(),
                                                [&] (const Cable& c) { return c.from == id && c.fromPort == (int) i; });
            plan->outputConnections.push_back ({ &module->outputs[i], connected });
        }

        for (size_t i = 0; i < module->macroMap.size(); ++i)
            if (clampMacroIndex (module->macroMap[i]) >= 0)
                plan->macroBindings.push_back ({ module.get(), (int) i, module->macroMap[i] });

        if (module->hostOutput().exists())
            plan->outputModules.push_back (module.get());

        plan->marks.push_back (markOf (*module));
    }

    plan->gateDrivesEnvelope = std::any_of (cables.begin(), cables.end(),
                                            [&] (const Cable& c) { return isGateToEnvelope (c, modules); });
    return plan;
}

} // namespace

//==============================================================================
// Message thread

void Rack::rebuildGraph()
{
    const juce::ScopedLock sl (lock);
    if (batchDepth > 0)
    {
        rebuildPending = true;
        return;
    }
    rebuildPending = false;

    auto plan = buildPlan (modules, cables);
    plan->hardSwap = hardSwapRequest;
    hardSwapRequest = false;

    if (isMessageThread())
        freeRetiredGraphs();
    publish (plan.release());
    ++graphVersion;
}

void Rack::publish (Graph* plan)
{
    // Publishers hold the rack lock, so the slot stays empty between the
    // take-back and the store.
    if (auto* untaken = pendingGraph.exchange (nullptr))
    {
        plan->hardSwap = plan->hardSwap || untaken->hardSwap;
        dispose (untaken);
    }
    pendingGraph.store (plan);
}

void Rack::dispose (Graph* plan)
{
    // A plan may hold the last reference to a removed module, whose
    // destruction belongs to the message thread.
    if (isMessageThread())
    {
        delete plan;
        return;
    }
    const juce::ScopedLock sl (lock);
    plansToFree.push_back (plan);
}

void Rack::freeRetiredGraphs()
{
    for (auto& slot : retiredGraphs)
        delete slot.exchange (nullptr);

    std::vector<Graph*> deferred;
    {
        const juce::ScopedLock sl (lock);
        deferred.swap (plansToFree);
    }
    for (auto* plan : deferred)
        delete plan;
}

//==============================================================================
// Audio thread

std::atomic<Rack::Graph*>* Rack::freeRetiredSlot() noexcept
{
    for (auto& slot : retiredGraphs)
        if (slot.load() == nullptr)
            return &slot;
    return nullptr;
}

void Rack::takeNewestPlan() noexcept
{
    if (waitingGraph == nullptr)
    {
        waitingGraph = pendingGraph.exchange (nullptr);
        return;
    }

    // The waiting plan is superseded: it was never installed, so no port reads
    // through it, but its modules must still be freed on the message thread.
    auto* slot = freeRetiredSlot();
    if (slot == nullptr)
        return;
    auto* newer = pendingGraph.exchange (nullptr);
    if (newer == nullptr)
        return;
    newer->hardSwap = newer->hardSwap || waitingGraph->hardSwap;
    slot->store (waitingGraph);
    waitingGraph = newer;
}

void Rack::installPendingGraph() noexcept
{
    auto* plan = waitingGraph;
    if (plan == nullptr)
        return;
    waitingGraph = nullptr;

    for (const auto& link : plan->inputSources)
    {
        auto& input = *link.input;
        if (input.source != link.source)
        {
            input.previousSource = input.source;
            input.source = link.source;
            input.fadeLeft = crossfadeFrames;
        }
    }

    // An output that loses its last cable keeps being computed until the
    // retirement step: an input may still be fading out from it.
    const bool fadesMayRun = currentGraph != nullptr;
    for (const auto& link : plan->outputConnections)
        link.output->connected = link.connected || (fadesMayRun && link.output->connected);

    retiringGraph = currentGraph;
    currentGraph = plan;
    retireCountdown = retireDelayFrames;
    forceMacroRefresh = true;
}

void Rack::handOver (const juce::MidiBuffer*& modulesMidi, const juce::MidiBuffer& hostMidi) noexcept
{
    if (currentGraph == nullptr)
    {
        // The first plan starts at once, without a fade.
        waitingGraph = pendingGraph.exchange (nullptr);
        installPendingGraph();
        return;
    }

    takeNewestPlan();
    if (waitingGraph == nullptr)
        return;

    if (! waitingGraph->hardSwap)
    {
        if (retiringGraph == nullptr)
            installPendingGraph();
        return;
    }

    fadeState = fadingOut;
    if (fadeGain > 0.0f || retiringGraph != nullptr)
        return;

    installPendingGraph();
    fadeState = fadingIn;

    // The new plan's MIDI inputs hear every held note again at the first frame.
    replayMidi.clear();
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (const int velocity = noteTable.velocity (channel, note))
            {
                const juce::uint8 noteOn[] { (juce::uint8) (0x90 + channel), (juce::uint8) note,
                                             (juce::uint8) juce::jmin ((int) velocity, 127) };
                addReplayEvent (noteOn, 3, 0);
            }

    for (const auto event : hostMidi)
        if (event.samplePosition >= 0)
            addReplayEvent (event.data, event.numBytes, event.samplePosition);

    modulesMidi = &replayMidi;
}

void Rack::addReplayEvent (const juce::uint8* data, int numBytes, int position) noexcept
{
    // The buffer was reserved for a note-on for every note of every channel
    // plus an ordinary block's events; an event that would make it grow is
    // left out rather than allocated on this thread.
    constexpr int eventHeaderBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    if (replayMidi.data.size() + eventHeaderBytes + numBytes > kReplayBytes)
        return;
    replayMidi.addEvent (data, numBytes, position);
}

void Rack::retire (int frames) noexcept
{
    if (retiringGraph == nullptr)
        return;

    retireCountdown = juce::jmax (retireCountdown - frames, 0);
    if (retireCountdown >= 1)
        return;

    auto* slot = freeRetiredSlot();
    if (slot == nullptr)
        return;
    slot->store (retiringGraph);
    retiringGraph = nullptr;

    // Every crossfade of the last install has run its course.
    for (const auto& link : currentGraph->outputConnections)
        link.output->connected = link.connected;
}

void Rack::updateNoteTable (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes < 1)
            continue;
        const auto* data = event.data;
        const int status = data[0] & 0xf0;
        const int channel = data[0] & 0x0f;

        if (status == 0x90 && event.numBytes >= 3 && data[2] > 0)
            noteTable.set (channel, data[1] & 0x7f, juce::jmax ((int) data[2], 1));
        else if ((status == 0x80 || status == 0x90) && event.numBytes >= 3)
            noteTable.set (channel, data[1] & 0x7f, 0);
        else if (status == 0xb0 && event.numBytes >= 3 && (data[1] == 120 || data[1] == 123))
            noteTable.clearChannel (channel);
    }
}

} // namespace ovn
