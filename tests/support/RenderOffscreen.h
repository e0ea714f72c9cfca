#pragma once

// Paints into an image at a display scale, with no window: for the
// interface tests' pixel probes and the tools that write pictures.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ovn::test
{

// A w x h (logical pixels) picture rendered at `scale` physical pixels per
// logical pixel onto a filled background (transparent by default).
inline juce::Image renderOffscreen (int w, int h, float scale, const std::function<void (juce::Graphics&)>& paint,
                                    juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) w * scale)),
                       std::max (1, juce::roundToInt ((float) h * scale)), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

} // namespace ovn::test
