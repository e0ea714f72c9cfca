#pragma once

// Reading a user's audio file into single cycles, before any table is built.
// The file is untrusted: every size it claims is checked against the bytes it
// really has before anything is allocated from it.

#include "dsp/BandLimitedTables.h"
#include "WavetableFileCheck.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ovn
{

// The largest file a WAV or AIFF can be: a container of 32-bit size, the
// header before it and a pad byte. Only a regular file up to this size is
// opened; an import reads far less of it (kMaxImportSampleBytes at most).
constexpr juce::int64 kMaxWavetableFileBytes = ((juce::int64) 1 << 32) + 8;

extern const char* const unreadableWavetableMessage;
extern const char* const shortWavetableMessage;

struct WavetableCycles
{
    juce::String name;                           // the file name without its extension
    std::vector<std::vector<float>> frames;      // 1..256 cycles of 2048 samples
};

// Mono mix of the file's cycles, each resampled to 2048 samples. On failure
// returns false with the message the user sees in `error`.
bool readWavetableCycles (const juce::File& file, WavetableCycles& result, juce::String& error);

// The cycle length a "clm " chunk asks for in these leading bytes of a file, or 0.
int findCycleMarker (const char* bytes, size_t size);

} // namespace ovn
