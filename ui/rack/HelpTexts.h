#pragma once

#include "engine/ModuleInfo.h"

#include <map>

namespace ovn
{

// What a jack does, and the jacks it is usually patched to. Each suggestion is
// a key "type.jack": for an output the inputs of other modules, for an input
// the outputs.
struct PortHelp
{
    juce::String text;
    juce::StringArray suggestions;
};

// Every jack's help, keyed "type.in.jack" or "type.out.jack". Built on first
// use (message thread) and kept, unchanged, until the program exits.
const std::map<juce::String, PortHelp>& portHelpTable();

// "vco.in.voct" for the VCO's V/OCT input.
juce::String portHelpKey (const juce::String& typeId, bool isOutput, const juce::String& jackId);

// The help of one jack of a module type, or null when it has none. The entry
// lives as long as the table.
const PortHelp* findPortHelp (const ModuleInfo& info, bool isOutput, const JackSpec& jack);

// The description of a module type as shown (with Ctrl+ keys), or an empty
// text for a type without one.
juce::String moduleHelpText (const juce::String& typeId);

// The texts are written for a Mac keyboard; the program names Ctrl instead.
juce::String withCtrlKeys (const juce::String& text);

// How a suggestion key reads in a tip: "vcf.cv" is the VCF's short name, a
// blank and the jack's label. A type that is unknown shows the raw key; a jack
// that is unknown shows the short name alone.
juce::String suggestionName (const juce::String& key);

// The two halves of a suggestion key: the type before the first ".", the jack
// id after it (empty without a ".").
juce::String suggestionType (const juce::String& key);
juce::String suggestionJack (const juce::String& key);

} // namespace ovn
