#pragma once

// The pictures the development tools write, as PNG files.

#include <juce_graphics/juce_graphics.h>

namespace ovn::tools
{

// Replaces the file with the image as PNG; false when it cannot be written.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

} // namespace ovn::tools
