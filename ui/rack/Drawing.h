#pragma once

// The drawing kit every part of the interface paints with: the interface font,
// the two procedural textures, a cache of pre-rendered images, patch cables
// with their plugs, and the rack case (rails and wooden side cheeks).
//
// All functions are free functions on juce::Graphics in logical pixels; they
// work at any display scale. They run on the message thread unless they say
// otherwise: the caches are not locked (render jobs read some of them, filled
// beforehand; see DrawingResources.h). Typeface, textures and caches are
// created on first use and dropped with the framework's other shutdown
// objects, so nothing outlives JUCE when a plug-in is unloaded (and a reload
// builds them again).

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace ovn
{

// The four colours the whole interface shares (header, look-and-feel, preset
// bar, update notice and the rack's own drawing).
namespace palette
{
    inline const juce::Colour ink { 0xFFECE6DA };         // ordinary text
    inline const juce::Colour dim { 0xFF8D8780 };         // secondary text
    inline const juce::Colour accent { 0xFFFFA63D };      // primary buttons, menu headers, glows
    inline const juce::Colour background { 0xFF121214 };  // window background
}

// Black or white with an alpha byte: the shades and lights of all artwork.
inline juce::Colour blackWithAlpha (int alpha)  { return juce::Colours::black.withAlpha ((juce::uint8) alpha); }
inline juce::Colour whiteWithAlpha (int alpha)  { return juce::Colours::white.withAlpha ((juce::uint8) alpha); }

// A stroke with curved joints and rounded ends (cables, arcs, curves).
inline juce::PathStrokeType roundedStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

//==============================================================================
// Interface font

// The embedded interface typeface (Inter Bold) at a height in pixels. Every
// text the program draws itself uses it, as do the look-and-feel's buttons,
// menus and alert windows. Callers add extra kerning where they need it
// (font.withExtraKerningFactor). There is no fallback face.
juce::Font uiFont (float height);

// One line of text in the context's current font and colour, justified in an
// area and never curtailed: a text wider than
// the area overflows it (evenly, when centred) instead of losing letters.
void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification);

// Names and categories come from files and host states and may be megabytes
// long, while measuring or drawing a text costs memory for every character
// in it. These two bound what a label or a menu item works on; the text
// itself stays as it is wherever it is stored or compared.
enum class LetterCase { asGiven, upper };

// The start of text, in whole characters (upper-cased when asked), that is
// enough to fill a line `width` pixels wide in font: the whole text when it
// is narrower, else a start already wider than the line, so that drawing the
// start curtailed (with or without an ellipsis) looks exactly as drawing the
// whole text would. At most 4096 characters, more than real glyphs can fit
// in any window.
juce::String startThatFills (const juce::String& text, const juce::Font& font, float width,
                             LetterCase letterCase = LetterCase::asGiven);

// text when it fits in `width` pixels in font, else as much of its start as
// fits with "..." after it.
juce::String shortenedToFit (const juce::String& text, const juce::Font& font, float width);

// As much of the start of text as fits in `width` pixels in font with "..."
// after it, even when the whole text would fit: "..." alone when no
// character does, empty when not even that fits.
juce::String cutWithEllipsis (const juce::String& text, const juce::Font& font, float width);

//==============================================================================
// Textures (built once from fixed seeds: identical on every run)

// Brushed streaks, 512 x 128: white and black lines of alpha up to 0.2,
// for the metal faces and the rails.
const juce::Image& grainTexture();

// Fine noise, 256 x 256: white and black specks of alpha up to 0.08,
// for painted faces and the wood.
const juce::Image& panelTexture();

// Tiles an image inside a path, anchored at the origin of the current
// coordinate space, at the given opacity.
void fillWithTexture (juce::Graphics& g, const juce::Path& path, const juce::Image& image, float opacity);

// Fills an area with a gradient that runs from its top edge (colour `top`)
// to its bottom edge, as setGradientFill and fillRect would. At a whole
// display scale each whole row of pixels inside is one colour of that
// gradient and is filled as a solid line, which costs a fraction of the
// gradient's blend per pixel; the smoothed edges are filled as a gradient.
void fillTopToBottom (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom);

// A layer of premultiplied pixels kept faded, so that laying it down at full
// opacity looks as laying it down unfaded at `opacity` would (and blends
// each pixel faster). fadeAlpha is the fill alpha a context draws with at
// an opacity; fadeAsBlended scales the pixels of an area of an ARGB image
// as a blend at that alpha scales them before blending.
juce::uint8 fadeAlpha (float opacity);
void fadeAsBlended (juce::Image& image, juce::Rectangle<int> area, juce::uint8 alpha);

// Makes both textures, and what fillWithTexture keeps of them for a display
// scale, on the message thread: afterwards filling with them at that scale
// only reads, from any thread.
void prepareTextures (float scale);

//==============================================================================
// Image cache: things that repeat across the rack (jack sockets, knob bodies)
// are rendered once per display scale and blitted.

// Draws around the centre it is given, in logical pixels.
using ImagePainter = std::function<void (juce::Graphics&, juce::Point<float> centre)>;

// A square image of `size` logical pixels rendered at `scale` physical pixels
// per logical pixel (max(1, round(size * scale)) pixels a side), cached under
// name + "@" + scale with two decimals ("jack@1.25"). The painter runs only
// when the entry is new. The cache holds at most 64 entries: a 65th key
// empties it first, and the images are rendered again on demand.
juce::Image cachedImage (const juce::String& name, float size, float scale, const ImagePainter& painter);

// Draws an image made by cachedImage centred on a point at `size` logical pixels.
void drawCachedImage (juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float size, float scale);

// Empties the image cache (the cheek cache is kept).
void clearImageCache();

// Forgets all the kit keeps for a display scale or a rack size: the image
// cache, the textures resampled to a scale and the cheeks. The textures
// themselves and the typeface stay. Afterwards the next paint at any scale
// is as the first paint at a scale never drawn before (tests, benchmarks).
void clearScaledCaches();

// The physical pixels per logical pixel of a graphics context: the scale at
// which cached images for it are rendered.
float physicalScale (juce::Graphics& g);

// The rack view keeps pictures of what it paints (the case and cable tiles,
// the panels with their controls, the resampled textures). Tests turn them
// off to compare what the pictures show with the same scene drawn directly.
void setPicturesForTesting (bool used);
bool picturesUsed();

//==============================================================================
// Cables

// The eight cable colours in index order, with the names the jack menu shows.
struct CableColour
{
    const char* name;
    juce::uint32 argb;
};

constexpr int cableColourCount = 8;

// Amber, Red, Blue, Green, Yellow, Purple, Pink, White.
const std::array<CableColour, cableColourCount>& cablePalette();

// Colour and name of a cable colour index; an index outside 0..7 is clamped
// first (below 0 is Amber, above 7 White).
juce::Colour cableColour (int index);
juce::String cableColourName (int index);

// The hanging curve of a cable: one cubic from a to b whose control points sit
// at 22 % and 78 % of the way, lowered by (distance * 0.32 + 24) * slack.
// Slack 0 is a straight line; long cables sag more.
juce::Path cablePath (juce::Point<float> a, juce::Point<float> b, float slack);

// Everything drawCable can paint for a cable: its curve with the control
// points, the stroke, the shadows' offsets and both plugs.
juce::Rectangle<float> cableReach (const juce::Path& path, float thickness);

// The same area in pieces along the curve (which may overlap): everything
// drawCable paints lies inside, yet a long or diagonal cable covers a band
// around itself rather than its whole bounding box, so a repaint or a
// re-render stays near it.
juce::RectangleList<int> cableCover (const juce::Path& path, float thickness);

// The lowest y that drawCable paints for a cable between a and b: the
// curve's lowest point with the shadow below it, or the plugs' shadows.
float cableBottom (juce::Point<float> a, juce::Point<float> b, float slack, float thickness);

// A cable with two offset shadows, a dark edge, the body, a highlight and a
// plug at each end. thickness is the edge width in pixels; below full
// opacity the whole cable goes through one transparency layer, so its own
// strokes do not show through each other.
void drawCable (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour colour,
                float thickness, float opacity, float slack);

// One knurled plug, 19.5 px across, with a coloured cap, centred on a point.
void drawCablePlug (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour);

//==============================================================================
// Rack case

// One rail strip: brushed metal with a dark slot and mounting holes every
// `holePitch` pixels, the first half a pitch from the left end.
void drawRackRails (juce::Graphics& g, juce::Rectangle<float> area, float holePitch);

// One wooden side cheek. Left and right cheeks have their own grain and
// mirrored shading (light on the outer edge, shade towards the rack); each
// size is rendered once and kept.
void drawRackFrame (juce::Graphics& g, juce::Rectangle<float> area, bool isLeft);
// Whether the cheek for an area is kept already.
bool hasRackFrame (juce::Rectangle<float> area, bool isLeft);
// Renders that cheek without keeping it. It touches no font and, once
// prepareTextures (1.0f) has run, no shared cache: it may run on any thread.
// It is drawn in bands of `bandRows` rows, which show what one drawing of
// the whole shows.
constexpr int cheekBandRows = 256;
juce::Image renderRackFrame (juce::Rectangle<float> area, bool isLeft, int bandRows = cheekBandRows);
// Keeps a cheek rendered elsewhere, for drawRackFrame to draw.
void keepRackFrame (juce::Rectangle<float> area, bool isLeft, const juce::Image& image);

} // namespace ovn
