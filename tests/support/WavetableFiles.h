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

inline void appendBE (juce::MemoryBlock& b, juce::uint32 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
    {
        const char byte = (char) ((v >> (8 * i)) & 0xff);
        b.append (&byte, 1);
    }
}

// Chunks one after another: id, size (the claimed one where a test lies),
// body, and a pad byte after an odd body. RF64 data says 0xFFFFFFFF. They
// are written through a stream that grows in steps, since appending each to
// the block would copy everything before it (slow for thousands of chunks
// under a sanitizer, whose realloc always moves).
inline void appendChunks (juce::MemoryBlock& out, const std::vector<RiffChunk>& chunks, bool bigEndian, bool rf64 = false)
{
    juce::MemoryOutputStream stream;
    for (const auto& c : chunks)
    {
        stream.write (c.id.data(), 4);
        const auto size = rf64 && c.id == "data" ? 0xFFFFFFFFu
                                                 : (juce::uint32) (c.claimedSize >= 0 ? c.claimedSize : (juce::int64) c.body.getSize());
        if (bigEndian)
            stream.writeIntBigEndian ((int) size);
        else
            stream.writeInt ((int) size);
        stream << c.body;
        if ((c.body.getSize() & 1) != 0)
            stream.writeByte (0);
    }
    out.append (stream.getData(), stream.getDataSize());
}

// The fields every "fmt " chunk starts with, after its format tag.
inline juce::MemoryBlock fmtFields (juce::uint32 tag, int channels, int bits, int rate)
{
    juce::MemoryBlock b;
    const int blockAlign = channels * bits / 8;
    appendLE (b, tag, 2);
    appendLE (b, (juce::uint32) channels, 2);
    appendLE (b, (juce::uint32) rate, 4);
    appendLE (b, (juce::uint32) ((juce::int64) rate * blockAlign), 4);
    appendLE (b, (juce::uint32) blockAlign, 2);
    appendLE (b, (juce::uint32) bits, 2);
    return b;
}

inline juce::MemoryBlock fmtChunkBody (int channels, int bits, bool floating, int rate = 48000)
{
    return fmtFields (floating ? 3u : 1u, channels, bits, rate);
}

// WAVE_FORMAT_EXTENSIBLE, as other tools write it for any file: the tag
// 0xFFFE, then the count, and a sub-format (PCM or float) after the basics.
inline juce::MemoryBlock extensibleFmtBody (int channels, int bits, bool floating, juce::uint32 channelMask = 0, int rate = 48000)
{
    auto b = fmtFields (0xFFFEu, channels, bits, rate);
    appendLE (b, 22u, 2);                        // cbSize
    appendLE (b, (juce::uint32) bits, 2);        // valid bits
    appendLE (b, channelMask, 4);
    appendLE (b, floating ? 3u : 1u, 4);         // the GUID's first field is the plain format tag
    const std::uint8_t rest[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    b.append (rest, sizeof (rest));
    return b;
}

// Interleaved samples in [-1, 1] as little-endian PCM of 8 (unsigned), 16, 24 or 32 bits.
inline juce::MemoryBlock pcmSamples (const std::vector<float>& interleaved, int bits)
{
    juce::MemoryBlock b;
    for (float x : interleaved)
    {
        const double full = std::ldexp (1.0, bits - 1) - 1.0;
        const auto v = (juce::int64) std::lround (juce::jlimit (-1.0, 1.0, (double) x) * full);
        appendLE (b, (juce::uint32) (bits == 8 ? v + 128 : v), bits / 8);
    }
    return b;
}

inline juce::MemoryBlock floatSamples (const std::vector<float>& interleaved)
{
    return juce::MemoryBlock (interleaved.data(), interleaved.size() * sizeof (float));
}

// A container ("RIFF" or "FORM") of a form type and its chunks, its size
// counting everything after the size field.
inline juce::MemoryBlock containerFile (const char* id, const char* form, const std::vector<RiffChunk>& chunks, bool bigEndian)
{
    juce::MemoryBlock body;
    body.append (form, 4);
    appendChunks (body, chunks, bigEndian);
    juce::MemoryBlock file;
    file.append (id, 4);
    (bigEndian ? appendBE : appendLE) (file, (juce::uint32) body.getSize(), 4);
    file.append (body.getData(), body.getSize());
    return file;
}

inline juce::MemoryBlock riffFile (const std::vector<RiffChunk>& chunks)
{
    return containerFile ("RIFF", "WAVE", chunks, false);
}

// An RF64 file: the container and data sizes live in a "ds64" chunk, and
// both 32-bit fields hold 0xFFFFFFFF. Chunks follow in the order given.
inline juce::MemoryBlock rf64File (const std::vector<RiffChunk>& chunks, juce::int64 dataSize)
{
    juce::MemoryBlock body;
    appendChunks (body, chunks, false, true);
    juce::MemoryBlock file;
    file.append ("RF64", 4);
    appendLE (file, 0xFFFFFFFFu, 4);
    file.append ("WAVE", 4);
    file.append ("ds64", 4);
    appendLE (file, 28, 4);
    const auto riffSize = (juce::uint64) (4 + 36 + body.getSize());
    appendLE (file, (juce::uint32) riffSize, 4);
    appendLE (file, (juce::uint32) (riffSize >> 32), 4);
    appendLE (file, (juce::uint32) dataSize, 4);
    appendLE (file, (juce::uint32) ((juce::uint64) dataSize >> 32), 4);
    appendLE (file, 0, 4);                        // sample count, 64 bits
    appendLE (file, 0, 4);
    appendLE (file, 0, 4);                        // table length
    file.append (body.getData(), body.getSize());
    return file;
}

// An AIFF file from its chunks, sizes big-endian, each padded to an even length.
inline juce::MemoryBlock aiffFile (const std::vector<RiffChunk>& chunks, const char* form = "AIFF")
{
    return containerFile ("FORM", form, chunks, true);
}

// COMM: channels, frames, bits and 48 kHz as an 80-bit extended float.
inline juce::MemoryBlock commBody (int channels, int frames, int bits)
{
    juce::MemoryBlock b;
    appendBE (b, (juce::uint32) channels, 2);
    appendBE (b, (juce::uint32) frames, 4);
    appendBE (b, (juce::uint32) bits, 2);
    const std::uint8_t rate[] { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 };
    b.append (rate, sizeof (rate));
    return b;
}

// SSND: the offset to the samples, a block size of 0, then the sample bytes.
inline juce::MemoryBlock ssndBody (const juce::MemoryBlock& samples, juce::uint32 offset = 0)
{
    juce::MemoryBlock b;
    appendBE (b, offset, 4);
    appendBE (b, 0, 4);
    b.append (samples.getData(), samples.getSize());
    return b;
}

// Mono samples as big-endian 16-bit PCM, AIFF's own order.
inline juce::MemoryBlock bigEndian16 (const std::vector<float>& samples)
{
    juce::MemoryBlock b;
    for (float x : samples)
        appendBE (b, (juce::uint32) (std::uint16_t) (std::int16_t) std::lround (juce::jlimit (-1.0f, 1.0f, x) * 32767.0f), 2);
    return b;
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

// A file written by the framework's own writer: plain channels, or a named
// layout (which WAV writes as WAVE_FORMAT_EXTENSIBLE), with any metadata.
inline juce::MemoryBlock writtenByFramework (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, int bits,
                                             const juce::AudioChannelSet& layout = {}, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        const auto set = layout.size() > 0 ? layout : juce::AudioChannelSet::canonicalChannelSet ((int) channels.size());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, set, bits, metadata, 0));
        if (writer == nullptr)
        {
            ADD_FAILURE() << "the framework wrote no file";
            return block;
        }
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
