#pragma once

// Offscreen rendering and pixel probes for interface tests: no display, no
// golden bitmaps; probes compare colours with a tolerance, because
// anti-aliasing, textures and font rasterising vary by a few levels.

#include "RenderOffscreen.h"

#include <gtest/gtest.h>

namespace ovn::test
{

// The pixel that covers a logical point.
inline juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale = 1.0f)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const int d = channelDistance (actual, expected);
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is " << d
                                         << " levels from " << expected.toDisplayString (true)
                                         << " (tolerance " << tolerance << ")";
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, float x, float y, juce::Colour expected,
                                             int tolerance, float scale = 1.0f)
{
    auto result = colourNear (pixelAt (image, x, y, scale), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

// Perceived brightness 0..255 of a pixel.
inline float luminance (juce::Colour c)
{
    return 0.299f * (float) c.getRed() + 0.587f * (float) c.getGreen() + 0.114f * (float) c.getBlue();
}

// How many pixels of two images of one size differ at all.
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

// FNV-1a over the raw pixel bytes: equal images give equal hashes on every run.
inline juce::uint64 imageHash (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::uint64 h = 1469598103934665603ull;
    for (int y = 0; y < data.height; ++y)
    {
        const auto* row = data.getLinePointer (y);
        for (int i = 0; i < data.width * data.pixelStride; ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

} // namespace ovn::test
