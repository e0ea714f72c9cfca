#pragma once

// Offscreen pictures for the development tools: render with a painter at a
// display scale, write as PNG.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ovn::tools
{

// A cleared ARGB image of w x h logical pixels at `scale` physical pixels each.
inline juce::Image renderImage (float w, float h, float scale, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (w * scale), juce::roundToInt (h * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

// Replaces the file with the image as PNG; false when it cannot be written.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

} // namespace ovn::tools
