#include "modules/WavetableData.h"
#include "modules/WavetableImport.h"
#include "modules/WavetableRegistry.h"
#include "support/AllocationCounter.h"
#include "support/WavetableFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

struct Imported
{
    bool ok = false;
    juce::String error;
    WavetableCycles cycles;
    size_t fileSize = 0;
    long allocations = 0;
    long long bytesAllocated = 0;
    size_t largestAllocation = 0;
};

Imported importBytes (const juce::MemoryBlock& bytes, const juce::String& name = "table.wav")
{
    TempFolder folder;
    const auto file = folder.write (name, bytes);
    Imported result;
    result.fileSize = bytes.getSize();
    const AllocationCounter counter;
    result.ok = readWavetableCycles (file, result.cycles, result.error);
    result.allocations = counter.count();
    result.bytesAllocated = counter.bytes();
    result.largestAllocation = counter.largest();
    return result;
}

// Whatever a file's header claims, an import's largest single allocation
// stays within a small multiple of the file's size (above a floor for the
// fixed buffers: stream buffers, a 2048-sample frame), and all it allocates
// within a larger one: no size or count read from the file decides either.
void expectMemoryBoundedByTheFile (const Imported& in)
{
    if (! AllocationCounter::available())
        return;
    constexpr size_t floorBytes = 96 * 1024;
    EXPECT_LE (in.largestAllocation, std::max (floorBytes, 8 * in.fileSize)) << in.fileSize << "-byte file";
    EXPECT_LE (in.bytesAllocated, (4ll << 20) + 16 * (long long) in.fileSize) << in.fileSize << "-byte file";
    EXPECT_LE (in.allocations, 4000 + (long) in.fileSize / 64) << in.fileSize << "-byte file";
}

void expectUnreadable (const Imported& in)
{
    EXPECT_FALSE (in.ok);
    EXPECT_EQ (in.error, "That file isn't a WAV or AIFF Orvane can read.");
    expectMemoryBoundedByTheFile (in);
}

bool everyFrameFinite (const WavetableCycles& cycles)
{
    for (const auto& frame : cycles.frames)
        for (float x : frame)
            if (! std::isfinite (x))
                return false;
    return true;
}

std::vector<float> sineCycles (int samples)
{
    return makeSamples (samples, [] (int i) { return 0.8f * std::sin (juce::MathConstants<float>::twoPi * (float) (i % 2048) / 2048.0f); });
}

TEST (WavetableImport, RegisteredTablesAreKeyedByContent)
{
    struct Case { int samples; int frames; };
    const Case cases[] { { 600, 1 }, { 4096, 2 }, { 10000, 4 }, { 1048576, 256 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.samples);
        const auto* table = importSamples (sineCycles (c.samples));
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->frameCount, c.frames);
        EXPECT_EQ (table->name, "table");
        EXPECT_EQ (table->key, contentKey (tableToInt16 (*table)));
        EXPECT_TRUE (table->key.endsWith ("-" + juce::String (c.frames * 4096)));
        EXPECT_TRUE (table->key.upToFirstOccurrenceOf ("-", false, false).containsOnly ("0123456789abcdef"));
    }
}

TEST (WavetableImport, TheSameFileTwiceIsOneTable)
{
    auto samples = sineCycles (4096);
    samples[3000] = 0.1f;
    const auto* first = importSamples (samples, "one.wav");
    const auto* second = importSamples (samples, "one.wav");
    EXPECT_EQ (first, second);
    EXPECT_EQ (wavetableBanks().findUserTable (first->key), first);
    EXPECT_EQ (wavetableBanks().findUserTable ("0-0"), nullptr);
}

TEST (WavetableImport, SampleCountDecidesTheFrames)
{
    struct Case { int samples; size_t frames; };
    const Case cases[] { { 600, 1 }, { 2048, 1 }, { 4096, 2 }, { 10000, 4 }, { 1048576, 256 }, { 1200000, 256 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.samples);
        const auto in = importBytes (floatWav (makeSamples (c.samples, [] (int i) { return std::sin (0.01f * (float) i); })));
        ASSERT_TRUE (in.ok) << in.error;
        EXPECT_EQ (in.cycles.frames.size(), c.frames);
        for (const auto& frame : in.cycles.frames)
            EXPECT_EQ (frame.size(), 2048u);
        EXPECT_EQ (in.cycles.name, "table");
    }
}

TEST (WavetableImport, LongFilesSpreadTheirCyclesFirstAndLastIncluded)
{
    // Every 2048-sample cycle holds its own index as a level, so each frame
    // tells which cycle it came from.
    const auto in = importBytes (floatWav (makeSamples (1048576, [] (int i) { return (float) (i / 2048) / 1000.0f; })));
    ASSERT_TRUE (in.ok);
    ASSERT_EQ (in.cycles.frames.size(), 256u);
    const std::pair<size_t, int> picks[] { { 0, 0 }, { 1, 2 }, { 127, 254 }, { 128, 257 }, { 255, 511 } };
    for (auto [frame, cycle] : picks)
    {
        SCOPED_TRACE (frame);
        EXPECT_NEAR (in.cycles.frames[frame][100], (float) cycle / 1000.0f, 1e-6f);
    }
}

TEST (WavetableImport, ASingleShortCycleIsStretchedAroundTheLoop)
{
    // A 600-sample ramp becomes one 2048-sample ramp: sample k reads the file at k·600/2048.
    const auto in = importBytes (floatWav (makeSamples (600, [] (int i) { return (float) i / 600.0f; })));
    ASSERT_TRUE (in.ok);
    const auto& frame = in.cycles.frames[0];
    EXPECT_NEAR (frame[0], 0.0f, 1e-6f);
    EXPECT_NEAR (frame[1024], 300.0f / 600.0f, 1e-5f);
    EXPECT_NEAR (frame[1], (600.0f / 2048.0f) / 600.0f, 1e-6f);
    // The last sample interpolates back towards the loop's start.
    const double t = 2047.0 * 600.0 / 2048.0;
    const float j = (float) std::floor (t);
    EXPECT_NEAR (frame[2047], (j / 600.0f) * (1.0f - (float) (t - j)), 1e-5f);
}

TEST (WavetableImport, CycleMarkerSetsTheCycleLengthWithinItsLimits)
{
    struct Case { std::string text; size_t frames; };
    const Case cases[] {
        { "<!>256 10000000", 10 },      // 2560 samples of 256-sample cycles
        { "<!>  256", 10 },
        { "<!>9000 ", 1 },              // beyond 8192: the whole file is one cycle
        { "<!>16 ", 1 },                // below 32
        { "<!>-256", 1 },
        { "<!>", 1 },
        { "<!>5000 ", 1 },              // longer than the file: no marker
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto in = importBytes (floatWav (makeSamples (2560, [] (int i) { return std::sin (0.3f * (float) i); }),
                                               { cycleMarkerChunk (c.text) }));
        ASSERT_TRUE (in.ok);
        EXPECT_EQ (in.cycles.frames.size(), c.frames);
        EXPECT_TRUE (everyFrameFinite (in.cycles));
    }
}

TEST (WavetableImport, MarkerSearchRules)
{
    struct Case { std::string bytes; int value; };
    const Case cases[] {
        { std::string ("xx\0clm \x08\0\0\0<!>2048 1", 18), 2048 },   // zero bytes do not end the search
        { "clm 123456789012<!>512", 0 },                              // "<!>" 16 bytes after: too far
        { "clm 12345678901<!>512", 512 },                             // 15 bytes after
        { "clm <!> +64x", 64 },
        { "clm <!>123456", 12345 },                                   // five characters at most
        { "clm <!>abc", 0 },
        { "<!>256 clm ", 0 },                                         // the tag must follow the chunk id
        { "no marker here", 0 },
        { "clm <!>2", 2 },                                            // cut short by the end of the bytes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        EXPECT_EQ (findCycleMarker (c.bytes.data(), c.bytes.size()), c.value);
    }
}

TEST (WavetableImport, StereoIsMixedToMonoByAveraging)
{
    std::vector<float> interleaved;
    for (int i = 0; i < 2048; ++i)
        interleaved.insert (interleaved.end(), { 0.5f, -0.1f });
    const auto in = importBytes (riffFile ({ { "fmt ", fmtChunkBody (2, 32, true) }, { "data", floatSamples (interleaved) } }));
    ASSERT_TRUE (in.ok);
    ASSERT_EQ (in.cycles.frames.size(), 1u);
    EXPECT_NEAR (in.cycles.frames[0][77], 0.2f, 1e-6f);
}

TEST (WavetableImport, AiffReadsLikeWav)
{
    juce::AiffAudioFormat aiff;
    const auto bytes = writtenByFramework (aiff, { makeSamples (4096, [] (int i) { return 0.5f * std::sin (0.05f * (float) i); }) }, 16);
    const auto in = importBytes (bytes, "waves.aiff");
    ASSERT_TRUE (in.ok) << in.error;
    EXPECT_EQ (in.cycles.frames.size(), 2u);
    EXPECT_EQ (in.cycles.name, "waves");
    EXPECT_NEAR (in.cycles.frames[1][0], 0.5f * std::sin (0.05f * 2048.0f), 1e-3f);
}

TEST (WavetableImport, UnreadableAndShortFilesSayWhy)
{
    const auto garbage = importBytes (juce::MemoryBlock ("this is not audio at all", 24));
    EXPECT_FALSE (garbage.ok);
    EXPECT_EQ (garbage.error, "That file isn't a WAV or AIFF Orvane can read.");

    const auto missing = [] { TempFolder f; WavetableCycles c; juce::String e; readWavetableCycles (f.file ("gone.wav"), c, e); return e; }();
    EXPECT_EQ (missing, "That file isn't a WAV or AIFF Orvane can read.");

    const auto tiny = importBytes (floatWav (makeSamples (15, [] (int) { return 0.1f; })));
    EXPECT_FALSE (tiny.ok);
    EXPECT_EQ (tiny.error, "That file is too short to be a wavetable.");

    EXPECT_TRUE (importBytes (floatWav (makeSamples (16, [] (int i) { return (float) (i % 2); }))).ok);
}

// Files whose headers lie. Each must end in the unreadable message or in
// finite frames, without a crash, a hang or an allocation sized by the lie:
// every import here is held to memory bounded by the file's own size.
TEST (WavetableImport, LyingHeadersNeverCrashOrAllocateWhatTheyClaim)
{
    const auto sine = makeSamples (4096, [] (int i) { return std::sin (0.02f * (float) i); });
    const auto withChannels = [&] (int channels)
    {
        return riffFile ({ { "fmt ", fmtChunkBody (channels, 16, false) }, { "data", juce::MemoryBlock (8192, true) } });
    };
    const auto withNonFinite = [&]
    {
        auto x = sine;
        x[10] = std::numeric_limits<float>::quiet_NaN();
        x[2100] = std::numeric_limits<float>::infinity();
        x[3000] = -std::numeric_limits<float>::infinity();
        x[3001] = 3.0e38f;   // finite but far beyond audio: must not overflow the analysis
        return floatWav (x);
    };
    const auto hugeChunk = [&] (const char* id)
    {
        return floatWav (sine, { { id, juce::MemoryBlock (64, true), 0xFFFFFFF0 } });
    };

    juce::AiffAudioFormat aiff;
    const auto aiffBytes = writtenByFramework (aiff, { sine }, 16);
    const auto patchedAiff = [&] (const char* id, int offset, std::vector<std::uint8_t> bytes)
    {
        auto b = aiffBytes;
        const int at = findId (b, id);
        for (size_t i = 0; i < bytes.size(); ++i)
            static_cast<std::uint8_t*> (b.getData())[at + offset + (int) i] = bytes[i];
        return b;
    };
    const auto aiffWithInst = [&]
    {
        auto b = aiffBytes;
        juce::MemoryBlock inst;
        inst.append ("INST\xff\xff\xff\xf0", 8);
        inst.append (juce::MemoryBlock (20, true).getData(), 20);
        b.insert (inst.getData(), inst.getSize(), 12);
        return b;
    };

    struct Case { const char* what; juce::MemoryBlock bytes; int frames; };   // frames -1: must be refused
    const Case cases[] {
        { "truncated RIFF header", juce::MemoryBlock ("RIFF\x10\0\0\0WA", 10), -1 },
        { "header cut inside fmt", [&] { auto b = floatWav (sine); b.setSize (30); return b; }(), -1 },
        { "data size 0xFFFFFFFF", riffFile ({ { "fmt ", fmtChunkBody (1, 32, true) }, { "data", floatSamples (sine), 0xFFFFFFFF } }), 2 },
        { "data size past the end", riffFile ({ { "fmt ", fmtChunkBody (1, 32, true) }, { "data", floatSamples (sine), 1 << 30 } }), 2 },
        { "0 channels", withChannels (0), -1 },
        { "0x7FFF channels", withChannels (0x7FFF), -1 },
        { "0xFFFF channels", withChannels (0xFFFF), -1 },
        { "64 channels", withChannels (64), 1 },
        { "marker beyond the file", floatWav (makeSamples (600, [] (int i) { return (float) (i % 7); }), { cycleMarkerChunk ("<!>8000 ") }), 1 },
        { "NaN and infinite floats", withNonFinite(), 2 },
        { "huge smpl chunk", hugeChunk ("smpl"), -1 },
        { "huge bext chunk", hugeChunk ("bext"), -1 },
        { "huge cue chunk", hugeChunk ("cue "), -1 },
        { "huge LIST chunk", hugeChunk ("LIST"), -1 },
        { "AIFF as written", aiffBytes, 2 },
        { "AIFF 0xFFFF channels", patchedAiff ("COMM", 8, { 0xff, 0xff }), -1 },
        { "AIFF 0x7FFF channels", patchedAiff ("COMM", 8, { 0x7f, 0xff }), -1 },
        { "AIFF 0xFFFF bits", patchedAiff ("COMM", 14, { 0xff, 0xff }), -1 },
        { "AIFF frame count 0x7FFFFFFF", patchedAiff ("COMM", 10, { 0x7f, 0xff, 0xff, 0xff }), 2 },
        { "AIFF negative frame count", patchedAiff ("COMM", 10, { 0xff, 0xff, 0xff, 0xff }), -1 },
        { "AIFF huge INST chunk", aiffWithInst(), -1 },
        { "AIFF SSND past the end", patchedAiff ("SSND", 4, { 0x7f, 0xff, 0xff, 0xff }), 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto in = importBytes (c.bytes, juce::String (c.what).containsIgnoreCase ("AIFF") ? "t.aiff" : "t.wav");
        expectMemoryBoundedByTheFile (in);
        if (c.frames < 0)
        {
            EXPECT_FALSE (in.ok);
            EXPECT_TRUE (in.error == "That file isn't a WAV or AIFF Orvane can read."
                         || in.error == "That file is too short to be a wavetable.") << in.error;
        }
        else
        {
            ASSERT_TRUE (in.ok) << in.error;
            EXPECT_EQ (in.cycles.frames.size(), (size_t) c.frames);
            EXPECT_TRUE (everyFrameFinite (in.cycles));
        }
    }
}

constexpr float twoPiF = juce::MathConstants<float>::twoPi;

// Two 2048-sample cycles of a half-scale sine.
std::vector<float> twoSineCycles()
{
    return makeSamples (4096, [] (int i) { return 0.5f * std::sin (twoPiF * (float) i / 2048.0f); });
}

std::vector<float> interleave (const std::vector<float>& mono, int channels)
{
    std::vector<float> x;
    for (float v : mono)
        x.insert (x.end(), (size_t) channels, v);
    return x;
}

// The import gave the two sine cycles (every channel carried the same sine).
void expectTwoSineCycles (const Imported& in, float tolerance)
{
    ASSERT_TRUE (in.ok) << in.error;
    ASSERT_EQ (in.cycles.frames.size(), 2u);
    for (int n : { 0, 300, 512, 1500 })
        EXPECT_NEAR (in.cycles.frames[1][(size_t) n], 0.5f * std::sin (twoPiF * (float) n / 2048.0f), tolerance) << n;
}

// The framework writes WAVE_FORMAT_EXTENSIBLE for any named layout beyond
// stereo, and other tools write it for any file; the channel count follows
// the format tag in the header.
TEST (WavetableImport, ExtensibleFilesImportAtEveryDecodedDepth)
{
    const auto mono = twoSineCycles();
    juce::WavAudioFormat wav;
    const auto onEvery = [&] (int channels) { return std::vector<std::vector<float>> ((size_t) channels, mono); };
    const auto handBuilt = [&] (int channels, int bits, bool floating, juce::uint32 mask)
    {
        const auto x = interleave (mono, channels);
        return riffFile ({ { "fmt ", extensibleFmtBody (channels, bits, floating, mask) },
                           { "data", floating ? floatSamples (x) : pcmSamples (x, bits) } });
    };

    struct Case { const char* what; juce::MemoryBlock bytes; float tolerance; };
    const Case cases[] {
        { "framework, LCR, 8 bits", writtenByFramework (wav, onEvery (3), 8, juce::AudioChannelSet::createLCR()), 1.0f / 64.0f },
        { "framework, quadraphonic, 16 bits", writtenByFramework (wav, onEvery (4), 16, juce::AudioChannelSet::quadraphonic()), 1.0e-4f },
        { "framework, 5.1, 24 bits", writtenByFramework (wav, onEvery (6), 24, juce::AudioChannelSet::create5point1()), 1.0e-6f },
        { "framework, 5.0, 32-bit float", writtenByFramework (wav, onEvery (5), 32, juce::AudioChannelSet::create5point0()), 1.0e-6f },
        { "mono, 16 bits", handBuilt (1, 16, false, 0x4), 1.0e-4f },
        { "mono, 24 bits", handBuilt (1, 24, false, 0x4), 1.0e-6f },
        { "mono, 32-bit PCM", handBuilt (1, 32, false, 0x4), 1.0e-6f },
        { "stereo, 8 bits", handBuilt (2, 8, false, 0x3), 1.0f / 64.0f },
        { "stereo, 32-bit float", handBuilt (2, 32, true, 0x3), 1.0e-6f },
        { "six channels, 16 bits, no speaker mask", handBuilt (6, 16, false, 0), 1.0e-4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto in = importBytes (c.bytes);
        expectTwoSineCycles (in, c.tolerance);
        expectMemoryBoundedByTheFile (in);
    }
}

// RF64 keeps its real sizes in "ds64"; the 32-bit fields say 0xFFFFFFFF.
TEST (WavetableImport, Rf64FilesAreWalkedWithTheirDs64Sizes)
{
    const auto sine = twoSineCycles();
    const RiffChunk fmt { "fmt ", fmtChunkBody (1, 32, true) };
    const RiffChunk data { "data", floatSamples (sine) };

    expectTwoSineCycles (importBytes (rf64File ({ fmt, data }, 4096 * 4)), 1.0e-6f);

    // The ds64 sizes decide how much is sample data: here the container and
    // its data end after the first cycle, with the second left outside.
    auto firstCycle = rf64File ({ fmt, data }, 2048 * 4);
    const juce::uint32 containerSize = 4 + 36 + 8 + 16 + 8 + 2048 * 4;
    for (int i = 0; i < 4; ++i)
        static_cast<std::uint8_t*> (firstCycle.getData())[20 + i] = (std::uint8_t) (containerSize >> (8 * i));
    const auto half = importBytes (firstCycle);
    ASSERT_TRUE (half.ok) << half.error;
    EXPECT_EQ (half.cycles.frames.size(), 1u);

    // The chunk after the data lies where the ds64 size says; one there
    // claiming 4 GiB is seen and refused, whatever the 32-bit size hid.
    expectUnreadable (importBytes (rf64File ({ fmt, data, { "smpl", juce::MemoryBlock (64, true), 0xFFFFFFF0 } }, 4096 * 4)));

    // Without its ds64 chunk an RF64 file has no sizes at all.
    auto noDs64 = rf64File ({ fmt, data }, 4096 * 4);
    static_cast<char*> (noDs64.getData())[12] = 'J';
    expectUnreadable (importBytes (noDs64));
}

// The container's size in its header, rewritten.
juce::MemoryBlock withContainerSize (juce::MemoryBlock bytes, juce::uint32 size, bool bigEndian)
{
    auto* p = static_cast<std::uint8_t*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
        p[4 + i] = (std::uint8_t) (size >> (8 * (bigEndian ? 3 - i : i)));
    return bytes;
}

// The framework's readers walk every chunk that starts inside the container,
// reading a header even where the container ends inside it; each of those
// chunks is checked, and a header or body that crosses the container's or
// the file's end is refused.
TEST (WavetableImport, EveryChunkThatStartsInsideTheContainerIsChecked)
{
    const auto sine = twoSineCycles();
    const RiffChunk fmt { "fmt ", fmtChunkBody (1, 32, true) };
    const RiffChunk data { "data", floatSamples (sine) };
    const auto trailingClaim = [&] (const char* id)
    {
        const auto file = riffFile ({ fmt, data, { id, juce::MemoryBlock (16, true), 0xFFFFFFF0 } });
        // The container ends three bytes into the trailing chunk's header.
        return withContainerSize (file, (juce::uint32) (file.getSize() - 8 - 24 + 3), false);
    };
    for (const char* id : { "bext", "smpl", "inst", "cue ", "LIST", "JUNK" })
    {
        SCOPED_TRACE (id);
        expectUnreadable (importBytes (trailingClaim (id)));
    }

    const RiffChunk comm { "COMM", commBody (1, 4096, 16) };
    const RiffChunk ssnd { "SSND", ssndBody (bigEndian16 (sine)) };
    {
        SCOPED_TRACE ("AIFF INST");
        const auto file = aiffFile ({ comm, ssnd, { "INST", juce::MemoryBlock (20, true), 0xFFFFFFF0 } });
        expectUnreadable (importBytes (withContainerSize (file, (juce::uint32) (file.getSize() - 8 - 28 + 3), true), "t.aiff"));
    }
    {
        SCOPED_TRACE ("a body past the container's end");
        const auto file = riffFile ({ fmt, data, { "LIST", juce::MemoryBlock (40, true) } });
        expectUnreadable (importBytes (withContainerSize (file, (juce::uint32) (file.getSize() - 8 - 20), false)));
    }
    {
        SCOPED_TRACE ("a header past the file's end");
        auto file = riffFile ({ fmt, data, { "smpl", juce::MemoryBlock (40, true) } });
        file.setSize (file.getSize() - 40 - 4);
        expectUnreadable (importBytes (file));
    }

    // Ordinary metadata, as the framework writes it, still imports.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("waves", "Orvane tests", "ref", juce::Time::getCurrentTime(), 0, "");
    const std::pair<const char*, const char*> loopAndCue[] {
        { "NumSampleLoops", "1" }, { "Loop0Start", "0" }, { "Loop0End", "2047" },
        { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "2048" },
        { "NumCueLabels", "1" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "second cycle" },
    };
    for (auto [key, value] : loopAndCue)
        metadata.set (key, value);
    juce::WavAudioFormat wav;
    const auto withMetadata = importBytes (writtenByFramework (wav, { sine }, 24, {}, metadata));
    expectTwoSineCycles (withMetadata, 1.0e-6f);
    expectMemoryBoundedByTheFile (withMetadata);
}

// A tiny AIFF of many marker or comment chunks, each claiming thousands of
// entries, once took half a minute and 100 MB to read: a count is refused
// when it could not fit its chunk at the smallest size of an entry.
TEST (WavetableImport, MarkerAndCommentCountsMustFitTheirChunks)
{
    const auto sine = twoSineCycles();
    const RiffChunk comm { "COMM", commBody (1, 4096, 16) };
    const RiffChunk ssnd { "SSND", ssndBody (bigEndian16 (sine)) };

    for (const char* id : { "MARK", "COMT" })
    {
        SCOPED_TRACE (id);
        std::vector<RiffChunk> chunks { comm, ssnd };
        juce::MemoryBlock claim;
        appendBE (claim, 0xFFFF, 2);
        chunks.insert (chunks.end(), 400, RiffChunk { id, claim });
        expectUnreadable (importBytes (aiffFile (chunks), "t.aiff"));
    }

    // Two markers named "A" and "B" and one comment, each at its real size.
    juce::MemoryBlock markers, comments;
    appendBE (markers, 2, 2);
    for (auto [marker, name] : { std::pair<int, char> { 1, 'A' }, { 2, 'B' } })
    {
        appendBE (markers, (juce::uint32) marker, 2);
        appendBE (markers, (juce::uint32) (marker * 1000), 4);
        appendBE (markers, 1, 1);
        markers.append (&name, 1);
    }
    appendBE (comments, 1, 2);
    appendBE (comments, 0, 4);
    appendBE (comments, 1, 2);
    appendBE (comments, 4, 2);
    comments.append ("loop", 4);
    const auto marked = importBytes (aiffFile ({ comm, { "MARK", markers }, { "COMT", comments }, ssnd }), "t.aiff");
    expectTwoSineCycles (marked, 1.0e-4f);

    // One entry too many for the bytes: refused.
    auto overCounted = markers;
    static_cast<std::uint8_t*> (overCounted.getData())[1] = 3;
    expectUnreadable (importBytes (aiffFile ({ comm, { "MARK", overCounted }, ssnd }), "t.aiff"));

    // A category chunk shorter than its leading field would have the reader
    // take the rest of the file as its text.
    expectUnreadable (importBytes (aiffFile ({ comm, { "cate", juce::MemoryBlock (2, true) }, ssnd }), "t.aiff"));
}

// Sample sizes the framework cannot decode, and sample data that starts
// where the file has none, are refused rather than imported as a silent table.
TEST (WavetableImport, UndecodableDepthsAndMissingSamplesAreRefused)
{
    const auto sine = twoSineCycles();
    const auto pcmWithDepth = [] (int bits, int container)
    {
        auto fmt = fmtChunkBody (1, container * 8, false);
        static_cast<std::uint8_t*> (fmt.getData())[14] = (std::uint8_t) bits;
        return riffFile ({ { "fmt ", fmt }, { "data", juce::MemoryBlock ((size_t) (4096 * container), true) } });
    };
    const auto aiffWithDepth = [&] (int bits)
    {
        return aiffFile ({ { "COMM", commBody (1, 4096, bits) }, { "SSND", ssndBody (juce::MemoryBlock ((size_t) (4096 * std::max (1, bits / 8)), true)) } });
    };
    const auto aiffWithOffset = [&] (juce::uint32 offset)
    {
        return aiffFile ({ { "COMM", commBody (1, 4096, 16) }, { "SSND", ssndBody (bigEndian16 (sine), offset) } });
    };

    struct Case { const char* what; juce::MemoryBlock bytes; };
    const Case cases[] {
        { "WAV 12 bits", pcmWithDepth (12, 2) },
        { "WAV 20 bits", pcmWithDepth (20, 3) },
        { "WAV 64-bit float", riffFile ({ { "fmt ", fmtChunkBody (1, 64, true) }, { "data", juce::MemoryBlock (4096 * 8, true) } }) },
        { "AIFF 12 bits", aiffWithDepth (12) },
        { "AIFF 20 bits", aiffWithDepth (20) },
        { "AIFF 64 bits", aiffWithDepth (64) },
        { "AIFF samples offset past the file's end", aiffWithOffset (0x10000) },
        { "AIFF samples offset past their chunk", aiffWithOffset (8200) },
        { "AIFF negative samples offset", aiffWithOffset (0xFFFFFF00) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectUnreadable (importBytes (c.bytes, juce::String (c.what).startsWith ("AIFF") ? "t.aiff" : "t.wav"));
    }

    // An AIFF with a format but no sample chunk has nothing to read.
    const auto noSamples = importBytes (aiffFile ({ { "COMM", commBody (1, 4096, 16) } }), "t.aiff");
    EXPECT_FALSE (noSamples.ok);
    EXPECT_EQ (noSamples.error, "That file is too short to be a wavetable.");

    // The same AIFF with its samples where the header says: a table.
    expectTwoSineCycles (importBytes (aiffWithOffset (0), "t.aiff"), 1.0e-4f);
}

// XML metadata is parsed by recursion, one level per nesting: deep nesting in
// a small chunk would exhaust the stack. Cue texts are read as their entry's
// length less its fields: each entry must hold those fields and fit its list.
TEST (WavetableImport, MetadataThatWouldOverrunTheReaderIsRefused)
{
    const auto sine = twoSineCycles();
    const RiffChunk fmt { "fmt ", fmtChunkBody (1, 32, true) };
    const RiffChunk data { "data", floatSamples (sine) };
    const auto nested = [] (int depth)
    {
        std::string xml = "<?xml version=\"1.0\"?><!-- metadata -->";
        for (int i = 0; i < depth; ++i)
            xml += "<a n=\"1\"><b/>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return juce::MemoryBlock (xml.data(), xml.size());
    };
    const auto cueTexts = [] (std::vector<std::pair<std::string, std::string>> entries)
    {
        juce::MemoryBlock list ("adtl", 4);
        for (const auto& [id, text] : entries)
        {
            list.append (id.data(), 4);
            appendLE (list, (juce::uint32) text.size(), 4);
            list.append (text.data(), text.size());
            if ((text.size() & 1) != 0)
                list.append ("\0", 1);
        }
        return list;
    };

    struct Case { const char* what; RiffChunk chunk; bool readable; };
    const Case cases[] {
        { "iXML nested 100000 deep", { "iXML", nested (100000) }, false },
        { "axml nested 65 deep", { "axml", nested (65) }, false },
        { "iXML nested 8 deep", { "iXML", nested (8) }, true },
        { "cue texts", { "LIST", cueTexts ({ { "labl", std::string ("\1\0\0\0first", 9) }, { "note", std::string ("\2\0\0\0x", 5) } }) }, true },
        { "a label shorter than its cue id", { "LIST", cueTexts ({ { "labl", "ab" } }) }, false },
        { "a region text shorter than its fields", { "LIST", cueTexts ({ { "ltxt", std::string (12, '\0') } }) }, false },
        { "an entry past its list", { "LIST", [&] { auto l = cueTexts ({ { "labl", std::string ("\1\0\0\0first", 9) } }); static_cast<std::uint8_t*> (l.getData())[8] = 200; return l; }() }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto in = importBytes (riffFile ({ fmt, c.chunk, data }));
        if (c.readable)
            expectTwoSineCycles (in, 1.0e-6f);
        else
            expectUnreadable (in);
    }
}

TEST (WavetableImport, NonFiniteSamplesBecomeSilence)
{
    auto x = makeSamples (2048, [] (int) { return 0.25f; });
    x[5] = std::numeric_limits<float>::quiet_NaN();
    x[6] = std::numeric_limits<float>::infinity();
    const auto in = importBytes (floatWav (x));
    ASSERT_TRUE (in.ok);
    EXPECT_EQ (in.cycles.frames[0][5], 0.0f);
    EXPECT_EQ (in.cycles.frames[0][6], 0.0f);
    EXPECT_EQ (in.cycles.frames[0][7], 0.25f);
}

TEST (WavetableData, Int16SamplesRoundToNearestAndClamp)
{
    const std::vector<float> x { 0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.4f / 32767.0f, -0.6f / 32767.0f, std::nanf ("") };
    const auto bytes = int16FromFrames (x);
    ASSERT_EQ (bytes.getSize(), x.size() * 2);
    const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
    const auto sample = [p] (int i) { return (int) (std::int16_t) (std::uint16_t) (p[2 * i] | (p[2 * i + 1] << 8)); };
    const int expected[] { 0, 32767, -32767, 32767, -32767, 0, -1, 0 };
    for (int i = 0; i < (int) x.size(); ++i)
        EXPECT_EQ (sample (i), expected[i]) << i;
}

TEST (WavetableData, Int16RoundTripKeepsWholeFramesOnly)
{
    std::vector<float> x (2048 * 3);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.001f * (float) i);
    auto bytes = int16FromFrames (x);
    bytes.setSize (bytes.getSize() - 2);   // the third frame is now short of one sample
    const auto frames = framesFromInt16 (bytes);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_NEAR (frames[1][100], x[2048 + 100], 1.0f / 32767.0f);
    EXPECT_TRUE (framesFromInt16 (juce::MemoryBlock (4095, true)).empty());
}

TEST (WavetableData, ContentKeyIsFnv1a64InHexThenTheByteCount)
{
    EXPECT_EQ (contentKey (juce::MemoryBlock()), "cbf29ce484222325-0");
    EXPECT_EQ (contentKey (juce::MemoryBlock ("a", 1)), "af63dc4c8601ec8c-1");
    EXPECT_EQ (contentKey (juce::MemoryBlock ("foobar", 6)), "85944171f73967e8-6");
}

TEST (WavetableData, TableDataRoundTripsThroughTheFrameworksBase64)
{
    juce::MemoryBlock bytes (8192);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7 + 3);
    const auto text = encodeTableData (bytes);
    EXPECT_TRUE (text.startsWith ("8192."));
    juce::MemoryBlock back;
    ASSERT_TRUE (decodeTableData (text, back));
    EXPECT_EQ (back, bytes);
}

TEST (WavetableData, TableDataWithALyingPrefixIsUnreadable)
{
    const auto good = encodeTableData (juce::MemoryBlock (4096, true));
    const auto body = good.fromFirstOccurrenceOf (".", false, false);
    const juce::String cases[] {
        "-4096." + body,
        "4294967295." + body,
        "99999999999999." + body,
        "2000000000." + body,
        "4097." + body,                  // body too short for the prefix
        "4095." + body,                  // body too long
        "4096." + body.dropLastCharacters (1),
        " 4096." + body,
        "+4096." + body,
        "4096" + body,                   // no dot
        "." + body,
        "4096." + body.replaceSection (10, 1, "*"),
        "",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 24));
        juce::MemoryBlock out;
        EXPECT_FALSE (decodeTableData (text, out));
        EXPECT_EQ (out.getSize(), 0u);
    }
}

} // namespace
} // namespace ovn
