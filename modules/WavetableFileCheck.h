#pragma once

// A user's WAV, RF64 or AIFF file is untrusted, and the framework's readers
// parse every chunk they meet, trusting the sizes and counts in it: a few
// megabytes of markers or cue points cost them gigabytes and minutes, and one
// WAV format tag hands the whole file to another codec. So the file's chunks
// are walked here, and the reader is later given only what the import needs:
// a format header written here from the file's own format chunk, followed by
// the stretch of the file that holds the samples. No metadata chunk ever
// reaches it. The walk still refuses a file whose chunks lie about their
// sizes, as a damaged or crafted file.

#include <juce_core/juce_core.h>

namespace ovn
{

constexpr int kMaxImportChannels = 64;
constexpr int kMaxImportSamples = 1 << 20;

// The most sample data an import can use: every sample frame it reads, at the
// widest frame it decodes (32-bit samples on every channel).
constexpr juce::int64 kMaxImportSampleBytes = (juce::int64) kMaxImportSamples * kMaxImportChannels * 4;

enum class AudioContainer { unknown, wav, aiff };

struct ContainerCheck
{
    AudioContainer container = AudioContainer::unknown;   // unknown: not a RIFF, RF64 or FORM file
    bool acceptable = true;                               // false: the file must be refused
    juce::MemoryBlock header;                             // what the reader reads before the samples
    juce::int64 sampleStart = 0;                          // where the samples lie in the file
    juce::int64 sampleBytes = 0;                          // how many of their bytes the reader may read
};

ContainerCheck checkAudioContainer (juce::InputStream& in);

} // namespace ovn
