#pragma once

#include "engine/Rack.h"

#include <optional>
#include <vector>

namespace ovn
{

// One jack of a module in the rack, as a jack component knows itself.
struct JackRef
{
    int moduleId = 0;
    bool isOutput = false;
    int port = 0;
};

// A cable at a jack, copied out of the rack: where it sat in the cable list,
// its ends (to find it again after the rack has changed) and the jack at its
// other end with that jack's name.
struct JackCable
{
    int index = 0;
    Cable cable;
    int otherModule = 0;
    int otherPort = 0;
    juce::String otherName;
};

// The jack a port index names on a module type, or null for a port the type
// does not have.
const JackSpec* jackSpecAt (const ModuleInfo& info, bool isOutput, int port);

// "  (output)" or "  (input)", as titles name a jack's direction.
juce::String jackKindSuffix (bool isOutput);

// The module's short name + " · " + the jack's label; an empty text when no
// module has that id, the short name alone for a port it does not have.
// Takes the rack lock.
juce::String jackName (const Rack& rack, int moduleId, bool isOutput, int port);

// The cables at a jack in cable-list order. Takes the rack lock.
std::vector<JackCable> cablesAtJack (const Rack& rack, JackRef jack);

// The three texts of a jack's tip bubble.
struct JackTipText
{
    juce::String title;
    juce::String body;
    juce::String footer;
};

// The width of a tip bubble; its height follows the text.
constexpr int jackTipWidth = 192;

// What a jack does, where it usually goes and what it is patched to now.
// None for a jack without help or a module that is gone. Takes the rack lock.
std::optional<JackTipText> jackTipText (const Rack& rack, JackRef jack);

// The module help message box of a module type.
struct ModuleHelpBox
{
    juce::String title;
    juce::String message;
};

// None for a type without a description: no box opens then.
std::optional<ModuleHelpBox> moduleHelpBox (const ModuleInfo& info);

} // namespace ovn
