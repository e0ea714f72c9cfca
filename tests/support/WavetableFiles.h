#pragma once

// Builds WAV and AIFF files for the wavetable tests, byte by byte where a test
// needs a header that lies, so that no sample file ships with the sources.

#include "modules/WavetableImport.h"
#include "modules/WavetableRegistry.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovn::test
{

// A file in a fresh temporary folder that is deleted with this object.
class TempFolder
{
public:
    TempFolder() : folder (juce::File::createTempFile ("ovn-wavetables"))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        auto f = file (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

private:
    juce::File folder;
};

struct RiffChunk
{
    std::string id;
    juce::MemoryBlock body;
    juce::int64 claimedSize = -1;   // the size written in the header; -1: the body's
};

inline void appendLE (juce::MemoryBlock& b, juce::uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        const char byte = (char) ((v >> (8 * i)) & 0xff);
        b.append (&byte, 1);
    }
}

inline juce::MemoryBlock fmtChunkBody (int channels, int bits, bool floating, int rate = 48000)
{
    juce::MemoryBlock b;
    const int blockAlign = channels * bits / 8;
    appendLE (b, floating ? 3u : 1u, 2);
    appendLE (b, (juce::uint32) channels, 2);
    appendLE (b, (juce::uint32) rate, 4);
    appendLE (b, (juce::uint32) (rate * blockAlign), 4);
    appendLE (b, (juce::uint32) blockAlign, 2);
    appendLE (b, (juce::uint32) bits, 2);
    return b;
}

inline juce::MemoryBlock floatSamples (const std::vector<float>& interleaved)
{
    return juce::MemoryBlock (interleaved.data(), interleaved.size() * sizeof (float));
}

inline juce::MemoryBlock riffFile (const std::vector<RiffChunk>& chunks)
{
    juce::MemoryBlock body;
    body.append ("WAVE", 4);
    for (const auto& c : chunks)
    {
        body.append (c.id.data(), 4);
        appendLE (body, (juce::uint32) (c.claimedSize >= 0 ? c.claimedSize : (juce::int64) c.body.getSize()), 4);
        body.append (c.body.getData(), c.body.getSize());
        if ((c.body.getSize() & 1) != 0)
            body.append ("\0", 1);
    }
    juce::MemoryBlock file;
    file.append ("RIFF", 4);
    appendLE (file, (juce::uint32) body.getSize(), 4);
    file.append (body.getData(), body.getSize());
    return file;
}

// A mono 32-bit float WAV of these samples, with optional extra chunks before the data.
inline juce::MemoryBlock floatWav (const std::vector<float>& samples, std::vector<RiffChunk> extra = {})
{
    std::vector<RiffChunk> chunks { { "fmt ", fmtChunkBody (1, 32, true) } };
    for (auto& c : extra)
        chunks.push_back (std::move (c));
    chunks.push_back ({ "data", floatSamples (samples) });
    return riffFile (chunks);
}

inline RiffChunk cycleMarkerChunk (const std::string& text)
{
    return { "clm ", juce::MemoryBlock (text.data(), text.size()) };
}

// One sample per frame from a formula of the sample index.
inline std::vector<float> makeSamples (int count, const std::function<float (int)>& f)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = f (i);
    return x;
}

// A WAV file of four sine cycles of 2048 samples: a table that loads.
inline juce::File sineWavetableFile (const TempFolder& folder, const juce::String& name)
{
    return folder.write (name, floatWav (makeSamples (2048 * 4, [] (int i)
    {
        return std::sin ((float) i * juce::MathConstants<float>::twoPi / 2048.0f);
    })));
}

// A file written by the framework's own writer (used for AIFF).
inline juce::MemoryBlock writtenByFramework (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, int bits)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, (unsigned int) channels.size(), bits, {}, 0));
        std::vector<const float*> pointers;
        for (const auto& c : channels)
            pointers.push_back (c.data());
        writer->writeFromFloatArrays (pointers.data(), (int) channels.size(), (int) channels[0].size());
    }
    return block;
}

// Offset of the first occurrence of a four-byte id, or -1.
inline int findId (const juce::MemoryBlock& b, const char* id)
{
    const auto* p = static_cast<const char*> (b.getData());
    for (size_t i = 0; i + 4 <= b.getSize(); ++i)
        if (std::memcmp (p + i, id, 4) == 0)
            return (int) i;
    return -1;
}

// A table imported from float samples written as a WAV file.
inline const BandLimitedTable* importSamples (const std::vector<float>& samples, const juce::String& name = "table.wav")
{
    TempFolder folder;
    juce::String error;
    const auto* table = importWavetable (wavetableBanks(), folder.write (name, floatWav (samples)), error);
    EXPECT_NE (table, nullptr) << error;
    return table;
}

} // namespace ovn::test
