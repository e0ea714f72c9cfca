#pragma once

// Where a module panel puts its children: descriptor positions are in
// millimetres from the panel's top-left and drawn at 3 px per mm.

#include "engine/ModuleInfo.h"

#include <juce_graphics/juce_graphics.h>

namespace ovn
{

constexpr int panelHeight = 386;   // 128.5 mm, rounded

// round(widthHP x 5.08 x 3): 8 HP is 122 px, 10 HP 152 px.
int panelWidth (int widthHP);

// A descriptor position in panel pixels (3x, 3y), not rounded.
juce::Point<float> panelPoint (float xMm, float yMm);

// A control centred on its position, sized by its kind: a knob a square
// around its radius, a selector as wide as its longest choice needs (within
// the panel), a toggle 24 x 19.2, a step button 25.8 x 16.8; every number
// rounded after the computation.
juce::Rectangle<int> controlBounds (const ParamSpec& spec, int widthHP);

// (round(3x), round(3y), round(3w), round(3h)).
juce::Rectangle<int> displayBounds (const DisplaySpec& spec);

// A 25 px square around the jack's rounded position: the socket, where the
// jack takes the mouse.
juce::Rectangle<int> jackBounds (const JackSpec& spec);

// A rectangle grown evenly on every side until a glow of this radius around
// its centre fits inside, with a pixel to spare for the edge's smoothing: a
// component that paints a glow is made this big, so no glow is cut square.
juce::Rectangle<int> glowBounds (juce::Rectangle<int> area, float glowRadius);

// A 24 px square around the die's rounded position.
juce::Rectangle<int> diceBounds (const DiceSpec& spec);

} // namespace ovn
