#pragma once

// Reading a patch document's elements into modules and cables. A document may
// come from a file anyone wrote, so every number is read without trusting its
// type, its text or its size.

#include "Rack.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ovn
{

// The attribute names of a parameter's value and of its macro link.
juce::Identifier paramKey (const ParamSpec& spec);
juce::Identifier macroKey (const ParamSpec& spec);

// An int attribute as the rack may use it: missing, NaN or text that is no
// plain decimal (see NumberText.h) gives the fallback, anything beyond the
// int range is clamped.
int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback);

// Sets a parameter from a value of any size: NaN gives the default, the rest is
// clamped into the range and snapped to a legal value.
void setParamSafely (Module& module, int index, double value);

// Every "p_" value and "m_" macro link of a "MODULE" element; missing values,
// and text that is no plain decimal, give the defaults, bad macro indices no
// link.
void readParams (Module& module, const juce::ValueTree& element);

// The module with this id in a slot list, or null.
Module* findModuleIn (const std::vector<RackSlot>& slots, int id) noexcept;

// A "CABLE" element resolved against a slot list: both modules present and
// both jack ids exact. The colour is clamped to the palette.
bool readCable (const juce::ValueTree& element, const std::vector<RackSlot>& slots, Cable& cable);

} // namespace ovn
