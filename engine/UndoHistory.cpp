#include "PatchValues.h"
#include "ModuleRegistry.h"
#include "NameLength.h"

#include <set>

namespace ovn
{
namespace
{

const juce::Identifier presetCategoryKey ("presetCategory");
const juce::Identifier presetNameKey ("presetName");

bool sameState (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a.isEquivalentTo (b);
}

// A new step: kept unless it repeats the newest one; the oldest falls off past
// the limit. Redo goes only when something was added, so an action that
// changed nothing keeps the redo history.
void record (std::vector<juce::ValueTree>& undoStack, std::vector<juce::ValueTree>& redoStack,
             juce::ValueTree snapshot)
{
    if (! undoStack.empty() && sameState (undoStack.back(), snapshot))
        return;

    undoStack.push_back (std::move (snapshot));
    if (undoStack.size() > (size_t) kUndoLimit)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
}

// The module a snapshot element names: the rack's own instance when one with
// this id and type is still there (so it keeps sounding), else a new one.
ModulePtr reuseOrCreate (const std::vector<RackSlot>& current, std::set<Module*>& reused,
                         int id, const juce::String& type, double sampleRate)
{
    for (const auto& slot : current)
    {
        if (slot.module->id != id)
            continue;
        // Only the first slot with the id counts, and one instance fills one slot.
        if (slot.module->info.typeId == type && reused.insert (slot.module.get()).second)
            return slot.module;
        break;
    }

    ModulePtr created = createModule (type);
    if (created != nullptr)
    {
        created->id = id;
        created->prepare (sampleRate);
    }
    return created;
}

} // namespace

void Rack::setPresetInfo (const PresetInfo& info)
{
    const juce::ScopedLock sl (lock);
    presetInfo = { withinFileNameLength (info.category), withinFileNameLength (info.name) };
}

Rack::PresetInfo Rack::getPresetInfo() const
{
    const juce::ScopedLock sl (lock);
    return presetInfo;
}

juce::ValueTree Rack::takeSnapshot() const
{
    const juce::ScopedLock sl (lock);
    auto snapshot = savePatch (true);
    snapshot.setProperty (presetCategoryKey, presetInfo.category, nullptr);
    snapshot.setProperty (presetNameKey, presetInfo.name, nullptr);
    return snapshot;
}

void Rack::beginEdit()
{
    const juce::ScopedLock sl (lock);
    if (undoDepth++ == 0 && ! restoring)
        editStartSnapshot = takeSnapshot();
}

void Rack::endEdit()
{
    const juce::ScopedLock sl (lock);
    if (--undoDepth > 0)
        return;

    auto before = std::move (editStartSnapshot);
    editStartSnapshot = {};

    // An edit that was refused or changed nothing leaves no step behind and,
    // above all, keeps the redo history.
    if (restoring || ! before.isValid() || sameState (before, takeSnapshot()))
        return;

    record (undoStack, redoStack, std::move (before));
    // A real change always ends the redo history, even when its starting
    // state was already the newest step.
    redoStack.clear();
}

void Rack::pushUndoSnapshot()
{
    const juce::ScopedLock sl (lock);
    if (! restoring)
        record (undoStack, redoStack, takeSnapshot());
}

void Rack::undo()
{
    const juce::ScopedLock sl (lock);
    auto current = takeSnapshot();

    // Steps left by actions that changed nothing are passed over.
    while (! undoStack.empty() && sameState (undoStack.back(), current))
        undoStack.pop_back();

    if (undoStack.empty())
        return;

    auto target = std::move (undoStack.back());
    undoStack.pop_back();
    redoStack.push_back (std::move (current));
    restoreSnapshot (target);
}

void Rack::redo()
{
    const juce::ScopedLock sl (lock);
    if (redoStack.empty())
        return;

    auto target = std::move (redoStack.back());
    redoStack.pop_back();
    undoStack.push_back (takeSnapshot());
    restoreSnapshot (target);
}

bool Rack::canUndo() const
{
    const juce::ScopedLock sl (lock);
    if (undoStack.size() != 1)
        return ! undoStack.empty();
    return ! sameState (undoStack.front(), takeSnapshot());
}

bool Rack::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return ! redoStack.empty();
}

void Rack::clearHistory()
{
    const juce::ScopedLock sl (lock);
    undoStack.clear();
    redoStack.clear();
}

void Rack::restoreSnapshot (const juce::ValueTree& snapshot)
{
    const juce::ScopedLock sl (lock);
    const bool wasRestoring = restoring;
    restoring = true;

    rows = readInt (snapshot, "rows", rows);
    width = readInt (snapshot, "width", width);
    presetInfo = { snapshot.getProperty (presetCategoryKey).toString(), snapshot.getProperty (presetNameKey).toString() };

    std::vector<RackSlot> restored;
    std::set<Module*> reused;
    for (const auto& element : snapshot)
    {
        if (! element.hasType ("MODULE"))
            continue;

        const int id = readInt (element, "id", 0);
        auto module = reuseOrCreate (modules, reused, id, element.getProperty ("type").toString(), sampleRate);
        if (module == nullptr)
            continue;

        readParams (*module, element);
        module->loadExtraState (element);
        maxId = juce::jmax (maxId, id);
        // Positions are taken as stored: a snapshot is a rack that was valid.
        restored.push_back ({ module, readInt (element, "row", 0), readInt (element, "hp", 0) });
    }

    // Only a change of the output modules is heard as a change of patch; any
    // other step swaps the plan with per-input crossfades.
    if (collectOutputModules (restored) != collectOutputModules (modules))
        requestHardSwap();

    modules = std::move (restored);

    cables.clear();
    for (const auto& element : snapshot)
    {
        Cable cable;
        if (element.hasType ("CABLE") && readCable (element, modules, cable))
            cables.push_back (cable);
    }

    rebuildGraph();
    restoring = wasRestoring;
}

} // namespace ovn
