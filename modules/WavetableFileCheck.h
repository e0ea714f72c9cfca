#pragma once

// A user's WAV, RF64 or AIFF file is untrusted, and the framework's readers
// trust the sizes in it: a metadata chunk claiming 4 GiB is allocated in full,
// marker lists are read for as many entries as they claim, and XML metadata
// is parsed by recursion as deep as its nesting goes. So the file's chunks are
// walked here first, exactly as far as those readers will walk them, and a
// file is refused when any chunk could make them allocate or work beyond what
// the file really holds.

#include <juce_core/juce_core.h>

namespace ovn
{

constexpr int kMaxImportChannels = 64;

struct ContainerCheck
{
    bool acceptable = true;            // false: the file must not reach the framework's reader
    juce::int64 sampleBytes = -1;      // bytes of sample data the file really holds; -1: not a RIFF, RF64 or FORM file
};

ContainerCheck checkAudioContainer (juce::InputStream& in, juce::int64 fileSize);

} // namespace ovn
