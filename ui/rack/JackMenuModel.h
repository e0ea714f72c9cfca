#pragma once

#include "JackTips.h"

namespace ovn
{

// The jack menu as data: what the jack is patched to, where the help table
// suggests patching it, the cable items and the help item. The menu
// component turns the items into a PopupMenu and hands the chosen id back to
// handleJackMenuChoice with the same model.
namespace JackMenuIds
{
    constexpr int connection = -1;        // the present connections, disabled and ticked
    constexpr int unplug = 1;             // "Unplug cable" / "Unplug all N cables"
    constexpr int help = 2;               // "What does the ... do?"
    constexpr int firstColour = 100;      // 100..107: the cable palette, in order
    constexpr int firstSuggestion = 1000; // 1000 + i: suggestion i of the model
}

struct JackMenuItem
{
    enum Kind { header, item, separator, submenu };

    Kind kind = item;
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    std::vector<JackMenuItem> subItems;   // a submenu's items
};

// A place to patch the jack: an existing module, or moduleId 0 for a module
// of typeId that the choice adds first. port is that module's jack index (an
// input when the menu's jack is an output, and the other way round).
struct JackSuggestion
{
    int moduleId = 0;
    juce::String typeId;
    int port = 0;
};

struct JackMenuModel
{
    JackRef jack;
    juce::String typeId;                    // the jack's module type when the menu opened
    std::vector<JackMenuItem> items;        // empty when the module or jack is gone
    std::vector<JackCable> cables;          // the cables at the jack, in cable-list order
    std::vector<JackSuggestion> suggestions;
};

// Builds the menu from the rack and the help table. Takes the rack lock and
// copies all it needs, so the model stays valid whatever the rack does next.
JackMenuModel buildJackMenu (const Rack& rack, JackRef jack);

enum class JackMenuOutcome
{
    nothing,    // dismissed, or the rack changed so that the choice no longer applies
    done,       // the rack was edited
    showHelp,   // show the help of the jack's module, if the jack still exists
    rackFull,   // a suggested module found no room: tell the user, nothing changed
};

// Carries out a chosen item. Every cable the model recorded is looked up again
// by its ends first, so a rack changed while the menu was open (an undo, say)
// never loses or recolours an unrelated cable. Each choice is one undo step.
JackMenuOutcome handleJackMenuChoice (Rack& rack, const JackMenuModel& model, int id);

enum class PatchResult
{
    patched,
    rackFull,   // no room for the module to add; the rack is unchanged
    skipped,    // a module or jack is gone, or the cable is already there
};

// A suggestion on its own, as one undo step: with targetModuleId 0 a module
// of typeId is added first at the free spot nearest to the right of the
// jack's module, then a cable joins the output end to the input end (an input
// that was patched loses its old cable) in the next cable colour.
PatchResult patchTo (Rack& rack, JackRef jack, const juce::String& typeId, int targetPort, int targetModuleId);

// Removes the recorded cables that are still in the rack, in one undo step.
void unplugCables (Rack& rack, const std::vector<JackCable>& cables);

// Gives the recorded cables that are still in the rack one colour, in one undo step.
void recolourCables (Rack& rack, const std::vector<JackCable>& cables, int colour);

// The message box a rackFull outcome shows.
juce::String rackFullTitle();
juce::String jackMenuRackFullMessage();

} // namespace ovn
