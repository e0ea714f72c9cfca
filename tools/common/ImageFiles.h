#pragma once

// The pictures the development tools write, as PNG files.

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace ovn::tools
{

// Replaces the file with the image as PNG; false, said on the error stream,
// when it cannot be written.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (stream.openedOk() && png.writeImageToStream (image, stream))
        return true;
    std::cerr << "could not write " << file.getFullPathName() << "\n";
    return false;
}

} // namespace ovn::tools
