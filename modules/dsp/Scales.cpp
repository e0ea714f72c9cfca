/*
 * Keeps the selector labels as statics built on first call and snaps a note to a scale by
 * searching outward from it.
 */
#include "Scales.h"

namespace ovn
{

const juce::StringArray& scaleNames()
{
    static const juce::StringArray names { "CHROM", "MAJOR", "MINOR", "DORIAN", "PHRYG",
                                           "MIXO", "MAJ PENT", "MIN PENT", "BLUES" };
    return names;
}

const juce::StringArray& rootNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

int quantiseToScale (int note, int scale, int root) noexcept
{
    // An out-of-range index clamps to the nearest end, e.g. -1 to CHROM and 20 to BLUES.
    const auto mask = scaleMasks[(size_t) juce::jlimit (0, kScaleCount - 1, scale)];

    // Downward first at each distance, so ties go to the lower note.
    for (int distance = 0; distance < 12; ++distance)
    {
        // For note 61 in MAJOR on root 0, distance 1 finds 60 before 62, so the tie goes to 60.
        if (inScale (note - distance, mask, root))
            return note - distance;
        if (inScale (note + distance, mask, root))
            return note + distance;
    }
    return note;
}

} // namespace ovn
