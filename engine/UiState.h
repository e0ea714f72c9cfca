#pragma once

// The processor's "UI" tree: the preset keys that the processor keeps there
// and the editor's view settings. It travels in the plug-in state, which may
// come from any host project. A restored tree is not kept whole: a key the
// program knows keeps what it can legitimately hold, a key it does not know
// (one a later version writes) stays only within a small budget, and the
// tree keeps no children, so a state saved after any restore loads again.

#include <juce_data_structures/juce_data_structures.h>

namespace ovn
{

namespace uiKeys
{
    inline const juce::Identifier presetName ("presetName");
    inline const juce::Identifier presetCategory ("presetCategory");
    inline const juce::Identifier presetEdited ("presetEdited");
}

namespace viewKeys
{
    inline const juce::Identifier zoom ("zoom");
    inline const juce::Identifier cableOpacity ("cableOpacity");
    inline const juce::Identifier cableSlack ("cableSlack");
    inline const juce::Identifier hoverHelp ("hoverHelp");
    inline const juce::Identifier width ("width");
    inline const juce::Identifier height ("height");
}

// Unknown keys kept: at most this many, and at most this many bytes as the
// framework writes them (each character of a value escaped at worst).
constexpr int kUiUnknownKeys = 32;
constexpr int kUiUnknownBytes = 64 * 1024;

// A "UI" tree holding of ui: the preset name and category cut to a file
// name's length, the edited flag and the hover tips as bools, the other view
// settings as the numbers they read as (left out when they are no plain
// decimal or not finite, which reads as missing), then unknown keys in their
// order while they fit the budget. Children are left out.
juce::ValueTree boundedUiState (const juce::ValueTree& ui);

} // namespace ovn
