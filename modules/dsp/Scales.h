#pragma once

// The scales that the quantizer and the step sequencer snap notes to. A scale
// is a 12-bit mask of pitch classes counted from the root (bit 0 = the root).

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace ovn
{

constexpr int kScaleCount = 9;

inline constexpr std::array<std::uint32_t, kScaleCount> scaleMasks {
    0xFFF,   // CHROM
    0xAB5,   // MAJOR
    0x5AD,   // MINOR
    0x6AD,   // DORIAN
    0x5AB,   // PHRYG
    0x6B5,   // MIXO
    0x295,   // MAJ PENT
    0x4A9,   // MIN PENT
    0x4E9,   // BLUES
};

// Labels of the scale selectors, in the order of scaleMasks.
const juce::StringArray& scaleNames();

// Labels of the root selectors, C first.
const juce::StringArray& rootNames();

// Pitch class of a note above a root, 0..11 for notes and roots of any sign.
inline int pitchClass (int note, int root) noexcept
{
    return ((note - root) % 12 + 12) % 12;
}

inline bool inScale (int note, std::uint32_t mask, int root) noexcept
{
    return ((mask >> pitchClass (note, root)) & 1u) != 0;
}

// The nearest note of the scale (index clamped to the list) on that root; of
// two equally near notes the lower one.
int quantiseToScale (int note, int scale, int root) noexcept;

} // namespace ovn
