#pragma once

// The artwork of module panels: the faceplate with its colour scheme,
// texture, screws, titles, labels, knob scales and output plates; the knob;
// the jack socket; the screw; the lamp; and the dark glass behind displays and
// selectors. Free functions on juce::Graphics in logical pixels (panel
// positions in millimetres are drawn at 3 px per mm), message thread only.
// They use the font, textures and image cache of Drawing.h.

#include "Drawing.h"
#include "engine/ModuleInfo.h"

namespace ovn
{

// Panel artwork is laid out in millimetres (descriptor positions) and drawn
// at this many pixels per millimetre; one HP is 5.08 mm.
constexpr float panelPixelsPerMm = 3.0f;

// Faceplate colour, the colour of all its text, scales and output plates,
// and whether it is a brushed-metal face.
struct PanelColours
{
    juce::Colour panel;
    juce::Colour ink;
    bool textured = false;
};

// The colours of a ModuleInfo scheme 0..7; any other value gives scheme 0.
//   0 charcoal, 1 light metal, 2 navy, 3 cream, 4 dark metal, 5 oxblood,
//   6 forest, 7 plum.
PanelColours panelColours (int scheme);

// Knob radius in pixels by ParamSpec size: 22.2 large, 15.3 medium (and any
// unknown size), 10.5 small. The panel layout, the knob and its scale share it.
float knobRadius (int size);

// Whether a knob over this range is bipolar (its value arc grows from
// 12 o'clock): the range runs from below zero to above zero.
bool isBipolarRange (const Range& range);

// The knob's pointer angle for a normalised value, in radians clockwise from
// 12 o'clock: -2.36 at 0 to +2.36 at 1 (about +-135 degrees).
float knobAngle (float normalisedValue);

// The whole faceplate of a module in a rectangle: face, texture, sheen,
// bevel, screws (two for modules under 10 HP, four from 10 HP), title and
// subtitle, accent bar, the labels of every control, dice and jack, knob
// scales, output plates and the maker's line. Controls, jacks and displays
// themselves are drawn by their components on top.
void drawModulePanel (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area);

// The faceplate in its two layers, drawModulePanel being one then the other:
// the blank plate (face, texture, sheen, bevel and screws), which needs no
// font, so it may be drawn on any thread into an image of its own once the
// textures exist at that scale (prepareTextures) ...
void drawPanelBlank (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area);
// ... and what is printed on it: titles, accent bar, labels, knob scales,
// output plates and the maker's line (message thread: text).
void drawPanelMarkings (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area);

// The label font of the faceplate (6.45 px, slight extra kerning).
juce::Font panelLabelFont();

// Width of the inverted plate behind an output jack for its label:
// the label's width plus 4.8 px, at least 29.1 px.
float outputPlateWidth (const juce::String& label);

// A knob: value arc (from 12 o'clock when bipolar, else from the start of
// travel) in `colour`, then the body and pointer. Small knobs (size 2) are a
// coloured body drawn directly; medium and large knobs are a black knurled
// body blitted from the image cache (one per radius, size class and display
// scale) with a light needle and a coloured dot.
void drawKnob (juce::Graphics& g, juce::Point<float> centre, float radius, int size,
               float normalisedValue, juce::Colour colour, bool bipolar);

// The cached parts of a medium or large knob: the black skirt with its
// knurl ridges (28 when reduced, else 36), rim and cap ...
void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float radius, bool reducedRidges);

// ... and the three soft discs of its shadow, below and right of the square
// the knob fills.
void drawKnobShadow (juce::Graphics& g, juce::Rectangle<float> square, float radius);

// The eleven ticks around a knob (major at both ends, and at the centre when bipolar).
void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool bipolar);

// A jack socket with its hex nut; glow 0..1 adds the accent halo that marks a
// hovered jack or one a cable can end on, out to jackGlowRadius.
constexpr float jackGlowRadius = 19.8f;
void drawJack (juce::Graphics& g, juce::Point<float> centre, float glow);

// A cross-head panel screw whose slot sits at `angle` radians.
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);

// A lamp lens in a bezel; brightness 0..1 (clamped) lights it and adds a
// glow out to lampGlowReach radii.
constexpr float lampGlowReach = 3.2f;
void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float brightness);

// The dark glass screen behind displays and selectors.
void drawDisplayBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);

} // namespace ovn
