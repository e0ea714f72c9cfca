#pragma once

// A transparent picture of a rectangle of device pixels that is drawn anew
// often (the cables a module drag moves) and laid down over what is below.
// It is kept in bands of whole rows, one image each, drawn side by side on
// the render workers: one thread alone draws into a band (the framework lets
// no two threads draw into one image, nor into parts of one), and a clip
// across whole rows cuts no stroke's run of pixels, so the bands show what
// one image of the rectangle would. The images are kept and reused: a new
// image costs more to fill than it holds (its pages are first touched then).

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace ovn
{

class BandedLayer
{
public:
    // A render splits its rectangle into as many bands as there are render
    // threads, each a whole number of `minRows` device rows and at least
    // that many: each band draws every stroke that reaches into it, and a
    // stroke's outline is made anew for each, so more bands than threads
    // only add work. widthStep: the steps the bands' images grow in.
    explicit BandedLayer (int minRows, int widthStep = 256);

    // Draws into one band, in logical pixels, clipped to it; `band` is where
    // it lies, in device pixels. Runs on the render workers too: it must
    // touch no font, no component, no unlocked cache, and only what stays
    // unchanged while it runs.
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<int> band)>;

    // Draws the picture of `area` (device pixels, at `scale` device pixels to
    // a logical one): clears `blocks` (device pixels inside area, not
    // overlapping) and paints every band they meet. Only the blocks are kept:
    // the rest of a band may hold anything. The picture is kept faded to
    // `opacity` (see fadeAsBlended).
    void render (juce::Rectangle<int> area, float scale, float opacity, const juce::RectangleList<int>& blocks,
                 const Painter& painter);

    // Lays the blocks of the last render that meet `wanted` (device pixels)
    // down on g, 1:1 on g's device pixels (g draws at the render's scale).
    void draw (juce::Graphics& g, juce::Rectangle<int> wanted) const;

    // Frees the images.
    void release();

private:
    juce::Rectangle<int> bandArea (int band) const;   // relative to the area

    const int minRows, widthStep;
    int bandRows = 0;   // of the last render
    std::vector<juce::Image> bands;
    int width = 0, height = 0;   // of the images
    juce::Rectangle<int> area;
    float scale = 1.0f;
    juce::RectangleList<int> blocks;   // relative to the area
};

} // namespace ovn
