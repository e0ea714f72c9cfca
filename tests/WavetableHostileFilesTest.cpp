// Generated files that once crashed the framework's readers, ran them for
// seconds or minutes, or made them allocate hundreds of megabytes, each run
// through the import beside the ordinary files it must keep reading. Every
// row imports or is refused with the message the user sees, its largest
// allocation held to a small multiple of the table it gives, under a watchdog
// that ends the run within seconds should a row hang.

#include "modules/WavetableImport.h"
#include "support/AllocationCounter.h"
#include "support/WavetableFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace ovn
{
namespace
{

using namespace test;

constexpr int refused = -1;

struct Outcome
{
    bool ok = false;
    juce::String error;
    size_t frames = 0;
    size_t largestAllocation = 0;
};

// The import on a thread of its own: a row that has not finished within
// seconds ends the run at once rather than waiting for the suite's timeout.
Outcome importUnderWatchdog (const juce::File& file, const char* row)
{
    std::promise<Outcome> promise;
    auto result = promise.get_future();
    std::thread worker ([&file, &promise]
    {
        Outcome out;
        WavetableCycles cycles;
        const AllocationCounter counter;
        out.ok = readWavetableCycles (file, cycles, out.error);
        out.largestAllocation = counter.largest();
        out.frames = cycles.frames.size();
        promise.set_value (std::move (out));
    });

    constexpr auto patience = std::chrono::seconds (10);
    if (result.wait_for (patience) != std::future_status::ready)
    {
        std::fprintf (stderr, "%s: the import did not finish within %d s\n", row, (int) patience.count());
        std::fflush (stderr);
        std::abort();
    }
    worker.join();
    return result.get();
}

// Fixed buffers (the 64 KiB searched for a cycle marker, a read buffer, the
// stream's own) under a floor; above it, what the table's cycles take.
void expectAllocationFitsTheTable (const Outcome& out)
{
    if (! AllocationCounter::available())
        return;
    constexpr size_t floorBytes = 96 * 1024;
    const size_t tableBytes = out.frames * (size_t) kFrameSamples * sizeof (float);
    EXPECT_LE (out.largestAllocation, std::max (floorBytes, 4 * tableBytes));
}

using Maker = std::function<juce::File (const TempFolder&)>;

struct Row
{
    const char* name;
    Maker make;
    int frames;   // or refused
};

Maker bytes (const juce::String& fileName, std::function<juce::MemoryBlock()> build)
{
    return [fileName, build] (const TempFolder& folder) { return folder.write (fileName, build()); };
}

//==============================================================================
// Fixtures

std::vector<float> twoCycles()
{
    return makeSamples (4096, [] (int i) { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) i / 2048.0f); });
}

RiffChunk floatFormat() { return { "fmt ", fmtChunkBody (1, 32, true) }; }
RiffChunk floatData()   { return { "data", floatSamples (twoCycles()) }; }

// A float WAV of two cycles with these chunks between its format and its samples.
juce::MemoryBlock wavWith (std::vector<RiffChunk> extra)
{
    std::vector<RiffChunk> chunks { floatFormat() };
    for (auto& c : extra)
        chunks.push_back (std::move (c));
    chunks.push_back (floatData());
    return riffFile (chunks);
}

juce::MemoryBlock repeated (const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return { all.data(), all.size() };
}

// iXML as field recorders write it, padded with zeros for later edits.
juce::MemoryBlock recorderIxml()
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61</IXML_VERSION>"
                            "<PROJECT>Waves</PROJECT><NOTE>take 2, \"quiet\" &amp; close</NOTE><TRACK_LIST>"
                            "<TRACK_COUNT>1</TRACK_COUNT><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Osc</NAME></TRACK>"
                            "</TRACK_LIST><!-- written by hand --></BWFXML>\n";
    juce::MemoryBlock b (xml.data(), xml.size());
    b.append (juce::MemoryBlock (4096, true).getData(), 4096);
    return b;
}

// The big fixtures below are written through a stream that grows in steps:
// appending to a block byte by byte copies it each time, which a sanitizer's
// allocator makes quadratic.

// A "cue " chunk of real cue points, each 24 bytes, as many as fit the size.
juce::MemoryBlock cuePoints (size_t bytes)
{
    const auto count = (int) ((bytes - 4) / 24);
    juce::MemoryOutputStream b;
    b.writeInt (count);
    for (int i = 0; i < count; ++i)
    {
        b.writeInt (i);              // identifier
        b.writeInt (i);              // position
        b.write ("data", 4);
        b.writeInt (0);              // chunk start
        b.writeInt (0);              // block start
        b.writeInt (i % 4096);       // sample offset
    }
    return b.getMemoryBlock();
}

// A "LIST" of cue region texts ("ltxt"), each with its fixed fields and a short text.
juce::MemoryBlock regionTexts (size_t bytes)
{
    juce::MemoryOutputStream b;
    b.write ("adtl", 4);
    while (b.getDataSize() + 32 <= bytes)
    {
        b.write ("ltxt", 4);
        b.writeInt (24);
        b.writeInt (1);              // cue point
        b.writeInt (2048);           // length in samples
        b.write ("rgn ", 4);
        b.writeInt (0);              // country, language
        b.writeInt (0);              // dialect, code page
        b.write ("text", 4);
    }
    return b.getMemoryBlock();
}

// A "LIST" of this many cue texts of no kind the reader knows, 8 bytes each.
juce::MemoryBlock emptyCueTexts (int count)
{
    juce::MemoryOutputStream b;
    b.write ("adtl", 4);
    for (int i = 0; i < count; ++i)
    {
        b.write ("JUNK", 4);
        b.writeInt (0);
    }
    return b.getMemoryBlock();
}

juce::MemoryBlock manyChunks (const char* id, const juce::MemoryBlock& body, int count)
{
    return wavWith (std::vector<RiffChunk> ((size_t) count, RiffChunk { id, body }));
}

RiffChunk aiffFormat() { return { "COMM", commBody (1, 4096, 16) }; }
RiffChunk aiffSamples() { return { "SSND", ssndBody (bigEndian16 (twoCycles())) }; }

juce::MemoryBlock aiffWith (std::vector<RiffChunk> extra)
{
    std::vector<RiffChunk> chunks { aiffFormat() };
    for (auto& c : extra)
        chunks.push_back (std::move (c));
    chunks.push_back (aiffSamples());
    return aiffFile (chunks);
}

// A marker chunk of 65,535 real markers, each 8 bytes (an empty name and its pad).
juce::MemoryBlock allTheMarkers()
{
    juce::MemoryOutputStream b;
    b.writeShortBigEndian ((short) 65535);
    for (int i = 1; i <= 65535; ++i)
    {
        b.writeShortBigEndian ((short) i);
        b.writeIntBigEndian (i % 4096);
        b.writeShortBigEndian (0);
    }
    return b.getMemoryBlock();
}

// AIFF-C with little-endian samples ("sowt"), as some tools write it.
juce::MemoryBlock aifcLittleEndian()
{
    auto comm = commBody (1, 4096, 16);
    comm.append ("sowt", 4);
    comm.append ("\0\0", 2);   // an empty compression name and its pad
    return aiffFile ({ { "FVER", [] { juce::MemoryBlock v; appendBE (v, 0xa2805140, 4); return v; }() },
                       { "COMM", comm },
                       { "SSND", ssndBody (pcmSamples (twoCycles(), 16)) } }, "AIFC");
}

juce::MemoryBlock framework (juce::AudioFormat&& format, int channels, int bits, const juce::AudioChannelSet& layout = {})
{
    return writtenByFramework (format, std::vector<std::vector<float>> ((size_t) channels, twoCycles()), bits, layout);
}

// Two Ogg Vorbis streams one after the other, the first stereo, the second mono.
juce::MemoryBlock stereoThenMonoVorbis()
{
    auto b = framework (juce::OggVorbisAudioFormat(), 2, 32);
    const auto mono = framework (juce::OggVorbisAudioFormat(), 1, 32);
    b.append (mono.getData(), mono.getSize());
    return b;
}

// A WAV whose format tag names Ogg Vorbis, holding a Vorbis stream as its data.
juce::MemoryBlock vorbisInWav (juce::uint32 tag)
{
    return riffFile ({ { "fmt ", fmtFields (tag, 2, 16, 48000) }, { "data", stereoThenMonoVorbis() } });
}

// A FLAC stream that does not state its length, followed by a gigabyte of
// zeros (a hole that takes no disk space) that a decoder would search for
// frames to count.
juce::File flacOfUnstatedLength (const TempFolder& folder)
{
    auto b = framework (juce::FlacAudioFormat(), 1, 16);
    auto* streamInfo = static_cast<std::uint8_t*> (b.getData()) + 8;
    streamInfo[13] &= 0xf0;   // the 36-bit sample count: its top 4 bits, then 4 bytes
    std::fill (streamInfo + 14, streamInfo + 18, (std::uint8_t) 0);
    const auto f = folder.write ("t.flac", b);
    juce::FileOutputStream out (f);
    if (! out.openedOk() || ! out.setPosition ((juce::int64) 1 << 30) || ! out.writeByte (0))
        ADD_FAILURE() << "no sparse file";
    return f;
}

juce::File fifo (const TempFolder& folder)
{
    const auto f = folder.file ("fifo.wav");
    if (mkfifo (f.getFullPathName().toRawUTF8(), 0600) != 0)
        ADD_FAILURE() << "no FIFO";
    return f;
}

juce::File endlessDevice (const TempFolder& folder)
{
    const auto f = folder.file ("zero.wav");
    if (! juce::File ("/dev/zero").createSymbolicLink (f, true))
        ADD_FAILURE() << "no link";
    return f;
}

// A WAV of two cycles at the start of a file of this size, the rest a hole
// that takes no disk space.
Maker wavOfSize (juce::int64 size)
{
    return [size] (const TempFolder& folder)
    {
        const auto f = folder.write ("huge.wav", floatWav (twoCycles()));
        juce::FileOutputStream out (f);
        if (! out.openedOk() || ! out.setPosition (size - 1) || ! out.writeByte (0))
            ADD_FAILURE() << "no sparse file";
        return f;
    };
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table {
        // Ordinary files, as tools and the framework write them.
        { "FloatWav", bytes ("t.wav", [] { return wavWith ({}); }), 2 },
        { "StereoWav16", bytes ("t.wav", [] { return framework (juce::WavAudioFormat(), 2, 16); }), 2 },
        { "Extensible51Wav24", bytes ("t.wav", [] { return framework (juce::WavAudioFormat(), 6, 24, juce::AudioChannelSet::create5point1()); }), 2 },
        { "Rf64", bytes ("t.wav", [] { return rf64File ({ floatFormat(), floatData() }, 4096 * 4); }), 2 },
        { "Aiff16", bytes ("t.aiff", [] { return framework (juce::AiffAudioFormat(), 1, 16); }), 2 },
        { "AifcLittleEndian", bytes ("t.aif", aifcLittleEndian), 2 },
        { "Flac", bytes ("t.flac", [] { return framework (juce::FlacAudioFormat(), 1, 24); }), 2 },
        { "FlacNamedWav", bytes ("t.wav", [] { return framework (juce::FlacAudioFormat(), 2, 16); }), 2 },
        { "FlacOfUnstatedLengthThen1GiBOfZeros", flacOfUnstatedLength, 2 },
        { "LongRecording", bytes ("t.wav", [] { return floatWav (makeSamples ((1 << 20) + 5000, [] (int i) { return std::sin (0.01f * (float) i); })); }), 256 },
        { "AThousandChunks", bytes ("t.wav", [] { return manyChunks ("smpl", {}, 1000); }), 2 },

        { "IxmlAsRecordersWriteIt", bytes ("t.wav", [] { return wavWith ({ { "iXML", recorderIxml() } }); }), 2 },

        // XML metadata whose quoted values hold "/>": every element stays open.
        { "IxmlQuotedClosers100000", bytes ("t.wav", [] { return wavWith ({ { "iXML", repeated ("<a x=\"/>\">", 100000) } }); }), refused },
        { "AxmlQuotedClosers100000", bytes ("t.wav", [] { return wavWith ({ { "axml", repeated ("<a x=\"/>\">", 100000) } }); }), refused },
        { "IxmlQuotedClosers2000", bytes ("t.wav", [] { return wavWith ({ { "iXML", repeated ("<a x=\"/>\">", 2000) } }); }), refused },

        // Metadata the import never uses, which the framework's reader parsed in full.
        { "CuePoints256K", bytes ("t.wav", [] { return wavWith ({ { "cue ", cuePoints (256 * 1024) } }); }), 2 },
        { "RegionTexts256K", bytes ("t.wav", [] { return wavWith ({ { "LIST", regionTexts (256 * 1024) } }); }), 2 },
        { "CueTexts65537", bytes ("t.wav", [] { return wavWith ({ { "LIST", emptyCueTexts (65537) } }); }), refused },
        { "SamplerChunk1M", bytes ("t.wav", [] { return wavWith ({ { "smpl", juce::MemoryBlock (1 << 20, true) } }); }), 2 },
        { "EmptySmplChunks20000", bytes ("t.wav", [] { return manyChunks ("smpl", {}, 20000); }), refused },
        { "EmptyBextChunks20000", bytes ("t.wav", [] { return manyChunks ("bext", {}, 20000); }), refused },
        { "EmptyCueChunks20000", bytes ("t.wav", [] { return manyChunks ("cue ", {}, 20000); }), refused },
        { "FormatChunks20000", bytes ("t.wav", [] { return manyChunks ("fmt ", fmtChunkBody (1, 32, true), 20000); }), refused },
        { "AiffEmptyBascChunks20000", bytes ("t.aiff", [] { return aiffWith (std::vector<RiffChunk> (20000, RiffChunk { "basc", {} })); }), refused },
        { "AiffMarkers65535", bytes ("t.aiff", [] { return aiffWith ({ { "MARK", allTheMarkers() } }); }), 2 },

        // Ogg Vorbis, by name, by content and inside a WAV.
        { "VorbisStereoThenMono", bytes ("t.ogg", stereoThenMonoVorbis), refused },
        { "VorbisNamedWav", bytes ("t.wav", stereoThenMonoVorbis), refused },
        { "WavTaggedVorbis674F", bytes ("t.wav", [] { return vorbisInWav (0x674f); }), refused },
        { "WavTaggedVorbis6771", bytes ("t.wav", [] { return vorbisInWav (0x6771); }), refused },

        // Not a regular file, or larger than any WAV.
        { "Fifo", fifo, refused },
        { "LinkToDevZero", endlessDevice, refused },
        { "AsLargeAsAnyWav", wavOfSize (kMaxWavetableFileBytes), 2 },
        { "LargerThanAnyWav", wavOfSize (kMaxWavetableFileBytes + 1), refused },
    };
    return table;
}

class WavetableHostileFiles : public testing::TestWithParam<size_t> {};

TEST_P (WavetableHostileFiles, ImportOrRefuseWithinBoundedMemory)
{
    const auto& row = rows()[GetParam()];
    TempFolder folder;
    const auto file = row.make (folder);
    const auto out = importUnderWatchdog (file, row.name);

    if (row.frames == refused)
    {
        EXPECT_FALSE (out.ok);
        EXPECT_EQ (out.error.toStdString(), "That file isn't a WAV or AIFF Orvane can read.");
    }
    else
    {
        EXPECT_TRUE (out.ok) << out.error;
        EXPECT_EQ (out.frames, (size_t) row.frames);
    }
    expectAllocationFitsTheTable (out);
}

INSTANTIATE_TEST_SUITE_P (Rows, WavetableHostileFiles, testing::Range ((size_t) 0, rows().size()),
                          [] (const testing::TestParamInfo<size_t>& row) { return std::string (rows()[row.param].name); });

} // namespace
} // namespace ovn
