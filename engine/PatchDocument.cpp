#include "PatchValues.h"
#include "ModuleRegistry.h"

#include <limits>
#include <set>

namespace ovn
{
namespace
{

juce::ValueTree writeModule (const RackSlot& slot, bool light)
{
    const auto& module = *slot.module;
    juce::ValueTree element ("MODULE");
    element.setProperty ("id", module.id, nullptr);
    element.setProperty ("type", module.info.typeId, nullptr);
    element.setProperty ("row", slot.row, nullptr);
    element.setProperty ("hp", slot.hp, nullptr);

    for (int i = 0; i < module.paramCount(); ++i)
    {
        const auto& spec = module.info.params[(size_t) i];
        element.setProperty (paramKey (spec), (double) module.getParam (i), nullptr);
        if (module.macroMap[(size_t) i] >= 0)
            element.setProperty (macroKey (spec), module.macroMap[(size_t) i], nullptr);
    }

    module.saveExtraState (element, light);
    return element;
}

juce::ValueTree writeCable (const Cable& cable, const Module& from, const Module& to)
{
    juce::ValueTree element ("CABLE");
    element.setProperty ("from", cable.from, nullptr);
    element.setProperty ("fromPort", from.info.outputs[(size_t) cable.fromPort].id, nullptr);
    element.setProperty ("to", cable.to, nullptr);
    element.setProperty ("toPort", to.info.inputs[(size_t) cable.toPort].id, nullptr);
    element.setProperty ("colour", cable.colour, nullptr);
    return element;
}

bool isValidStoredId (int id) noexcept { return id >= 1 && id <= kMaxModuleId; }

// Ids that a loaded module may keep or be given. Every id stored in the
// document is reserved up front, so a renumbered module can never take an id
// that a later module still holds and with it that module's cables.
class IdAllocator
{
public:
    explicit IdAllocator (const juce::ValueTree& patch)
    {
        for (const auto& child : patch)
            if (child.hasType ("MODULE"))
                if (const int id = readInt (child, "id", 0); isValidStoredId (id))
                    reserved.insert (id);
    }

    // The stored id when it is valid and still free, else a fresh one after the highest so far.
    int take (int stored)
    {
        const int id = isValidStoredId (stored) && taken.count (stored) == 0 ? stored : fresh();
        taken.insert (id);
        highest = juce::jmax (highest, id);
        return id;
    }

    int highestId() const noexcept { return highest; }

private:
    bool isFree (int id) const { return taken.count (id) == 0 && reserved.count (id) == 0; }

    // The first free id from 1000 past the highest so far up to the ceiling,
    // else the lowest free one; always a valid stored id itself, so a saved
    // rack loads back unchanged. An id never becomes free again and the
    // starting point only rises, so each search resumes where the last one
    // stopped: a document whose modules all hold the ceiling costs one step
    // per module, not a rescan from 1 for each.
    int fresh()
    {
        above = juce::jmax (above, juce::jmin (highest, kMaxModuleId - 1000) + 1000);
        while (above <= kMaxModuleId && ! isFree (above))
            ++above;
        if (above <= kMaxModuleId)
            return above;

        while (! isFree (below))
            ++below;
        return below;
    }

    std::set<int> reserved, taken;
    int highest = 0;
    int above = 0;   // every id from the last starting point up to here is taken or reserved
    int below = 1;   // every id under this is taken or reserved
};

// A module waiting for a free place. It is built only once it has one, so a
// document that names thousands of modules costs no more than the rack holds.
struct QueuedModule
{
    juce::ValueTree element;
    const ModuleInfo* info;
    int id, row, hp;
};

ModulePtr buildModule (const juce::ValueTree& element, int id, double sampleRate)
{
    ModulePtr module = createModule (element.getProperty ("type").toString());
    if (module != nullptr)
    {
        module->id = id;
        readParams (*module, element);
        module->loadExtraState (element);
        module->prepare (sampleRate);
    }
    return module;
}

} // namespace

juce::ValueTree Rack::savePatch (bool light) const
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree patch ("PATCH");
    patch.setProperty ("version", 1, nullptr);
    patch.setProperty ("rows", rows, nullptr);
    patch.setProperty ("width", width, nullptr);

    for (const auto& slot : modules)
        patch.appendChild (writeModule (slot, light), nullptr);

    for (const auto& cable : cables)
    {
        const auto* from = findModuleIn (modules, cable.from);
        const auto* to = findModuleIn (modules, cable.to);
        if (from != nullptr && to != nullptr
            && juce::isPositiveAndBelow (cable.fromPort, (int) from->outputs.size())
            && juce::isPositiveAndBelow (cable.toPort, (int) to->inputs.size()))
            patch.appendChild (writeCable (cable, *from, *to), nullptr);
    }

    return patch;
}

void Rack::prepareToLoad (const juce::ValueTree& patch)
{
    if (patch.hasType ("PATCH"))
        for (const auto& element : patch)
            if (element.hasType ("MODULE"))
                prepareModuleExtraState (element);
}

void Rack::loadPatch (const juce::ValueTree& patch)
{
    prepareToLoad (patch);

    // Anything but a patch document loads as an empty rack of the default size.
    const juce::ValueTree document = patch.hasType ("PATCH") ? patch : juce::ValueTree ("PATCH");

    const juce::ScopedLock sl (lock);
    EditScope edit (*this);

    modules.clear();
    cables.clear();
    rows = juce::jlimit (1, kMaxRows, readInt (document, "rows", 4));
    width = juce::jlimit (kMinWidth, kMaxWidth, readInt (document, "width", 84));

    IdAllocator ids (document);
    std::vector<QueuedModule> misplaced;

    for (const auto& element : document)
    {
        if (! element.hasType ("MODULE"))
            continue;

        const auto* info = findModuleInfo (element.getProperty ("type").toString());
        if (info == nullptr)
            continue;

        const int id = ids.take (readInt (element, "id", 0));
        const int row = readInt (element, "row", 0);
        const int hp = readInt (element, "hp", 0);
        // Places far outside the rack go straight to the queue: they can never
        // be free, and no sum with a module width is formed on them.
        const bool inside = row >= 0 && row < rows && hp >= 0 && hp <= width;
        if (! inside || ! isSpaceFree (row, hp, info->widthHP))
            misplaced.push_back ({ element, info, id, row, hp });
        else if (auto module = buildModule (element, id, sampleRate))
            modules.push_back ({ module, row, hp });
    }

    // The rack only fills up, so a width that once found no place never will.
    int narrowestRefused = std::numeric_limits<int>::max();
    for (const auto& queued : misplaced)
    {
        const int moduleWidth = queued.info->widthHP;
        if (moduleWidth >= narrowestRefused)
            continue;

        // Clamping the preference into the rack shifts every candidate's
        // distance by the same amount, so the nearest free place is unchanged.
        int row = 0, hp = 0;
        if (! findFreeSpot (moduleWidth, juce::jlimit (0, rows - 1, queued.row), juce::jlimit (0, width, queued.hp), row, hp))
            narrowestRefused = moduleWidth;
        else if (auto module = buildModule (queued.element, queued.id, sampleRate))
            modules.push_back ({ module, row, hp });
    }

    maxId = ids.highestId();

    for (const auto& element : document)
    {
        Cable cable;
        if (element.hasType ("CABLE") && readCable (element, modules, cable)
            && findCableInto (cable.to, cable.toPort) < 0)
            cables.push_back (cable);
    }

    cableCounter = (int) cables.size();
    requestHardSwap();
    rebuildGraph();
}

} // namespace ovn
