#pragma once

// The editor's view settings, kept in the processor's "UI" tree so that they
// travel with the plug-in state: zoom, cable look, hover tips, window size.
// The editor reads them once when it opens and writes each one as it changes.

#include "EditorLayout.h"
#include "engine/UiState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ovn
{

struct ViewSettings
{
    float zoom = 0.0f;            // 0 or less: fit the rack to the window's width
    float cableOpacity = 0.9f;
    float cableSlack = 1.0f;
    bool hoverHelp = true;
    int width = editorLayout::defaultWidth;     // already inside the window's limits
    int height = editorLayout::defaultHeight;
};

// The settings stored in ui, with the defaults for what is missing. Numbers
// are read as numberFromOutside reads them (text only when it is a plain
// decimal); a number that is not finite counts as missing. They may come from any host project, so
// the cable opacity is brought into 0..1, the slack into 0..1.7 (the menu's
// range) and the window size inside the window's limits; the zoom is limited
// where the rack is scaled.
ViewSettings readViewSettings (const juce::ValueTree& ui);

// Writes one setting (without undo); nothing when ui is not a valid tree.
void storeViewSetting (juce::ValueTree& ui, const juce::Identifier& key, const juce::var& value);

} // namespace ovn
