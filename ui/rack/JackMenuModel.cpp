/*
 * Builds the jack menu as plain data and carries out the item the user picks. buildJackMenu reads
 * the rack under its lock and records the jack's cables, one suggestion for each place the help
 * table proposes, and an id for each item, so the model stays usable after the rack changes.
 * handleJackMenuChoice maps the chosen id back onto that model. Unplug and recolour look up each
 * recorded cable again by its ends, and a suggestion goes to patchTo, which checks both jacks
 * again before adding a module and a cable. Each of these edits runs inside a Rack::EditScope.
 */
#include "JackMenuModel.h"

#include "Drawing.h"
#include "HelpTexts.h"
#include "engine/ModuleRegistry.h"

#include <algorithm>

namespace ovn
{
namespace
{

// A copy of one module's place, so sorting never reorders the rack's own list.
struct PlacedModule
{
    int id = 0;
    juce::String typeId;
    int row = 0;
    int hp = 0;
};

// The rack's modules left to right, top row first: the order the user reads
// them in, so "VCO 1" is the one they see first. Call under the rack lock.
std::vector<PlacedModule> modulesInReadingOrder (const Rack& rack)
{
    std::vector<PlacedModule> placed;
    for (const auto& slot : rack.getModules())
        placed.push_back ({ slot.module->id, slot.module->info.typeId, slot.row, slot.hp });

    // Modules are ordered by row, then by hp within a row: one at row 0, hp 30 comes before one at
    // row 1, hp 0.
    std::sort (placed.begin(), placed.end(), [] (const PlacedModule& a, const PlacedModule& b)
               { return a.row != b.row ? a.row < b.row : a.hp < b.hp; });
    return placed;
}

// Connections and suggestions point the way a signal flows from the jack.
juce::String arrowFor (bool isOutput)
{
    return juce::String::fromUTF8 (isOutput ? "→ " : "← ");
}

JackMenuItem headerItem (const juce::String& text)
{
    JackMenuItem item;
    item.kind = JackMenuItem::header;
    item.text = text;
    return item;
}

JackMenuItem separatorItem()
{
    JackMenuItem item;
    item.kind = JackMenuItem::separator;
    return item;
}

JackMenuItem plainItem (int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    JackMenuItem item;
    item.id = id;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    return item;
}

// The caller passes the far end of each cable, so for an output jack this asks whether a cable
// already reaches that module's input port.
bool patchedTo (const std::vector<JackCable>& cables, int moduleId, int port)
{
    return std::any_of (cables.begin(), cables.end(), [&] (const JackCable& c)
                        { return c.otherModule == moduleId && c.otherPort == port; });
}

void addSuggestions (const Rack& rack, const PortHelp& help, JackMenuModel& model)
{
    const auto& jack = model.jack;
    const auto arrow = arrowFor (jack.isOutput);
    const auto placed = modulesInReadingOrder (rack);

    model.items.push_back (headerItem (jack.isOutput ? "WHERE TO PATCH IT" : "WHAT TO PATCH IN"));

    // A key whose type is not registered, or whose jack that type lacks, is skipped and adds no
    // item.
    for (const auto& key : help.suggestions)
    {
        const auto type = suggestionType (key);
        const auto* info = findModuleInfo (type);
        if (info == nullptr)
            continue;

        // An output is patched into inputs and an input from outputs.
        const auto& targets = jack.isOutput ? info->inputs : info->outputs;
        const int port = findJackIndex (targets, suggestionJack (key));
        if (port < 0)
            continue;
        const auto& label = targets[(size_t) port].label;

        // The jack's own module is left out. A VCO output that suggests a VCO input therefore
        // lists only the other VCOs, or offers to add one when there are none.
        std::vector<int> present;
        for (const auto& m : placed)
            if (m.typeId == type && m.id != jack.moduleId)
                present.push_back (m.id);

        // Numbers appear only when at least two are present, and they follow reading order. With
        // two VCFs the items read "VCF 1" and "VCF 2"; with one, just "VCF".
        const bool numbered = present.size() >= 2;
        for (size_t j = 0; j < present.size(); ++j)
        {
            // The id is 1000 plus the index that this suggestion takes in the next push, so
            // handleJackMenuChoice maps id 1003 back to suggestions[3].
            const int id = JackMenuIds::firstSuggestion + (int) model.suggestions.size();
            model.suggestions.push_back ({ present[j], type, port });

            // A suggestion that is already patched is shown ticked and disabled, so it cannot be
            // chosen again.
            const bool connected = patchedTo (model.cables, present[j], port);
            model.items.push_back (plainItem (id, arrow + info->shortName
                                                      + (numbered ? " " + juce::String ((int) j + 1) : juce::String())
                                                      + "  " + label,
                                              ! connected, connected));
        }

        // When no module of the type is in the rack, a single item with moduleId 0 offers to add
        // one and patch it.
        if (present.empty())
        {
            const int id = JackMenuIds::firstSuggestion + (int) model.suggestions.size();
            model.suggestions.push_back ({ 0, type, port });
            model.items.push_back (plainItem (id, "+ add a " + info->shortName
                                                      + juce::String::fromUTF8 ("  —  patch its ") + label));
        }
    }
}

void addCableItems (JackMenuModel& model)
{
    // This is only called with at least one cable, so the label reads "Unplug cable" for one cable
    // and "Unplug all 3 cables" for three.
    const auto count = (int) model.cables.size();
    model.items.push_back (separatorItem());

    // The submenu's own id stays 0. Only its entries, numbered 100 plus the palette index, can be
    // chosen.
    auto colours = plainItem (0, "Cable colour");
    colours.kind = JackMenuItem::submenu;
    for (int c = 0; c < kCableColours; ++c)
        colours.subItems.push_back (plainItem (JackMenuIds::firstColour + c, cableColourName (c)));
    model.items.push_back (std::move (colours));

    model.items.push_back (plainItem (JackMenuIds::unplug, count == 1 ? juce::String ("Unplug cable")
                                                                      : "Unplug all " + juce::String (count) + " cables"));
}

// Where the recorded cable sits in the rack now, or -1 when it is gone. The
// ends identify it: an input holds one cable at most. Call under the rack lock.
int findCable (const Rack& rack, const JackCable& recorded)
{
    const auto& cables = rack.getCables();
    const auto same = [&recorded] (const Cable& c)
    {
        return c.from == recorded.cable.from && c.fromPort == recorded.cable.fromPort
               && c.to == recorded.cable.to && c.toPort == recorded.cable.toPort;
    };

    // The cable is checked first at its recorded index. If the list has shifted, for example after
    // an undo or another removal, the list is searched by the cable's ends.
    if (juce::isPositiveAndBelow (recorded.index, (int) cables.size()) && same (cables[(size_t) recorded.index]))
        return recorded.index;
    const auto found = std::find_if (cables.begin(), cables.end(), same);
    return found != cables.end() ? (int) (found - cables.begin()) : -1;
}

// The module at the jack is still the one the menu was opened on.
bool jackStillThere (const Rack& rack, const JackMenuModel& model)
{
    // The module at that id must still have the same type and still have the jack index.
    const auto module = rack.getModule (model.jack.moduleId);
    return module != nullptr && module->info.typeId == model.typeId
           && jackSpecAt (module->info, model.jack.isOutput, model.jack.port) != nullptr;
}

} // namespace

JackMenuModel buildJackMenu (const Rack& rack, JackRef jack)
{
    // This lock covers every read below. Helpers that lock again take the same
    // juce::CriticalSection, which allows re-entry from the same thread.
    const juce::ScopedLock sl (rack.getLock());
    JackMenuModel model;
    model.jack = jack;

    const auto module = rack.getModule (jack.moduleId);
    const auto* spec = module != nullptr ? jackSpecAt (module->info, jack.isOutput, jack.port) : nullptr;
    // A missing module or jack leaves items empty and typeId unset.
    if (spec == nullptr)
        return model;

    const auto& info = module->info;
    model.typeId = info.typeId;
    model.cables = cablesAtJack (rack, jack);

    // Items go in this order: header, current connections, suggestions, cable actions, then the
    // help item.
    model.items.push_back (headerItem (info.shortName + "  " + spec->label + jackKindSuffix (jack.isOutput)));

    const auto arrow = arrowFor (jack.isOutput);
    for (const auto& cable : model.cables)
        model.items.push_back (plainItem (JackMenuIds::connection, arrow + cable.otherName, false, true));

    // Suggestions are added only when the help table has an entry for this jack and that entry
    // lists at least one key.
    if (const auto* help = findPortHelp (info, jack.isOutput, *spec); help != nullptr && ! help->suggestions.isEmpty())
        addSuggestions (rack, *help, model);

    if (! model.cables.empty())
        addCableItems (model);

    model.items.push_back (separatorItem());
    model.items.push_back (plainItem (JackMenuIds::help, "What does the " + info.shortName + " do?"));
    return model;
}

JackMenuOutcome handleJackMenuChoice (Rack& rack, const JackMenuModel& model, int id)
{
    // Id 0 is a dismissed menu and -1 belongs to the disabled connection items; neither edits the
    // rack.
    if (id <= 0)
        return JackMenuOutcome::nothing;

    if (id == JackMenuIds::unplug)
    {
        // Unplug and recolour work from the recorded cables alone, and findCable skips any cable
        // that is already gone.
        unplugCables (rack, model.cables);
        return JackMenuOutcome::done;
    }

    if (id == JackMenuIds::help)
        return JackMenuOutcome::showHelp;

    // Every id from 100 up to 999 is treated as a colour, so id 103 recolours with palette index
    // 3.
    if (id >= JackMenuIds::firstColour && id < JackMenuIds::firstSuggestion)
    {
        recolourCables (rack, model.cables, id - JackMenuIds::firstColour);
        return JackMenuOutcome::done;
    }

    const auto index = (size_t) (id - JackMenuIds::firstSuggestion);
    // Ids from 3 to 99, and ids past the last suggestion, do nothing.
    if (id < JackMenuIds::firstSuggestion || index >= model.suggestions.size())
        return JackMenuOutcome::nothing;

    // The check and the patch see the same rack.
    const juce::ScopedLock sl (rack.getLock());
    // The choice is dropped if the module was removed or its type changed while the menu was open.
    if (! jackStillThere (rack, model))
        return JackMenuOutcome::nothing;

    const auto& s = model.suggestions[index];
    // patchTo takes the same lock again and checks the target module, and whether the cable
    // already exists, once more.
    switch (patchTo (rack, model.jack, s.typeId, s.port, s.moduleId))
    {
        case PatchResult::patched:  return JackMenuOutcome::done;
        case PatchResult::rackFull: return JackMenuOutcome::rackFull;
        case PatchResult::skipped:  break;
    }
    return JackMenuOutcome::nothing;
}

PatchResult patchTo (Rack& rack, JackRef jack, const juce::String& typeId, int targetPort, int targetModuleId)
{
    const juce::ScopedLock sl (rack.getLock());

    const auto self = rack.getModule (jack.moduleId);
    const auto* targetInfo = findModuleInfo (typeId);
    // Both port indices are checked against module info: the jack's own against its module's, the
    // target's against the registry entry for typeId. An index out of range on either side returns
    // skipped before any edit.
    if (self == nullptr || jackSpecAt (self->info, jack.isOutput, jack.port) == nullptr
        || targetInfo == nullptr || jackSpecAt (*targetInfo, ! jack.isOutput, targetPort) == nullptr)
        return PatchResult::skipped;

    int target = targetModuleId;
    if (target != 0)
    {
        const auto existing = rack.getModule (target);
        if (existing == nullptr || existing->info.typeId != typeId)
            return PatchResult::skipped;

        // The menu shows such a suggestion ticked and disabled; the rack may
        // have made it so while the menu was open.
        const auto& cables = rack.getCables();
        // An input holds at most one cable, so the cable into the input end, on whichever side
        // that end lies, is the only possible existing link. If that cable already comes from the
        // output end, the patch would duplicate it.
        const int into = jack.isOutput ? rack.findCableInto (target, targetPort)
                                       : rack.findCableInto (jack.moduleId, jack.port);
        const auto fromId = jack.isOutput ? jack.moduleId : target;
        const auto fromPort = jack.isOutput ? jack.port : targetPort;
        if (into >= 0 && cables[(size_t) into].from == fromId && cables[(size_t) into].fromPort == fromPort)
            return PatchResult::skipped;
    }

    // The added module and its cable are one step: an undo takes both away.
    const Rack::EditScope edit (rack);

    if (target == 0)
    {
        // The new module is placed starting just right of the jack's module: a module at hp 10
        // that is 8 HP wide searches from hp 18 on its row.
        const auto* slot = findSlot (rack.getModules(), jack.moduleId);
        jassert (slot != nullptr && slot->module == self);
        target = rack.addModuleNear (typeId, slot->row, slot->hp + self->info.widthHP);
        // A result of 0 means there was no free place. This return comes before a cable colour is
        // taken, so the colour sequence does not advance.
        if (target == 0)
            return PatchResult::rackFull;
    }

    // The cable always runs from the output end to the input end, whichever side the menu was
    // opened on.
    const int colour = rack.takeNextCableColour();
    if (jack.isOutput)
        rack.connect (jack.moduleId, jack.port, target, targetPort, colour);
    else
        rack.connect (target, targetPort, jack.moduleId, jack.port, colour);
    return PatchResult::patched;
}

void unplugCables (Rack& rack, const std::vector<JackCable>& cables)
{
    const juce::ScopedLock sl (rack.getLock());
    const Rack::EditScope edit (rack);

    // Last first, so the recorded indices of the earlier cables stay right.
    for (auto c = cables.rbegin(); c != cables.rend(); ++c)
    {
        // Each cable is looked up again by its ends; one that is already removed returns -1 and is
        // skipped.
        const int index = findCable (rack, *c);
        if (index >= 0)
            rack.removeCable (index);
    }
}

void recolourCables (Rack& rack, const std::vector<JackCable>& cables, int colour)
{
    const juce::ScopedLock sl (rack.getLock());
    const Rack::EditScope edit (rack);

    for (const auto& c : cables)
    {
        // A cable no longer in the rack is skipped. Recolouring removes nothing, so the other
        // cables keep their indices.
        const int index = findCable (rack, c);
        if (index >= 0)
            rack.setCableColour (index, colour);
    }
}

juce::String rackFullTitle()
{
    return "The rack is full";
}

juce::String jackMenuRackFullMessage()
{
    return "There's no room for another module. Make the rack bigger in the RACK menu.";
}

} // namespace ovn
