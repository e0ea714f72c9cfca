#include "modules/WavetableData.h"
#include "modules/WavetableImport.h"
#include "modules/WavetableRegistry.h"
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
};

Imported importBytes (const juce::MemoryBlock& bytes, const juce::String& name = "table.wav")
{
    TempFolder folder;
    Imported result;
    result.ok = readWavetableCycles (folder.write (name, bytes), result.cycles, result.error);
    return result;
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
// finite frames, without a crash, a hang or an allocation sized by the lie.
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
