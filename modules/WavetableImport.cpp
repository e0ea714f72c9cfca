#include "WavetableImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ovn
{

const char* const unreadableWavetableMessage = "That file isn't a WAV or AIFF Orvane can read.";
const char* const shortWavetableMessage = "That file is too short to be a wavetable.";

namespace
{

constexpr int minImportSamples = 16;
constexpr int minMarkerCycle = 32;
constexpr int maxMarkerCycle = 8192;
constexpr int markerSearchBytes = 65536;
constexpr int markerWindow = 16;
constexpr int readChunkFrames = 4096;

// Samples this far beyond audio levels would overflow the spectrum analysis;
// the tables are peak-normalised afterwards, so scaling them down loses nothing.
constexpr float largestAnalysedSample = 1.0e4f;

std::uint32_t littleEndian32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
std::uint32_t bigEndian32 (const char* p)    { return juce::ByteOrder::bigEndianInt (p); }

bool isId (const char* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// The framework's WAV and AIFF readers trust the sizes in a file's header: a
// metadata chunk claiming 4 GB is allocated in full, and a channel count in
// the thousands makes a frame wider than their read buffer. So the chunk list
// is walked here first, and a file is refused when a chunk other than the
// sample data claims more bytes than the file has, or a format chunk names no
// channels or more than we mix. `dataBytes` receives how many sample-data
// bytes the file really holds (-1 when the file is neither RIFF nor FORM).
bool containerIsSafe (juce::InputStream& source, juce::int64 fileSize, juce::int64& dataBytes)
{
    juce::BufferedInputStream in (source, 4096);   // the walk reads eight bytes at a time
    dataBytes = -1;
    char head[12];
    if (in.read (head, 12) != 12)
        return true;

    const bool riff = isId (head, "RIFF") || isId (head, "RF64");
    const bool form = isId (head, "FORM");
    if (! (riff && isId (head + 8, "WAVE")) && ! (form && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC"))))
        return true;

    juce::int64 walkEnd = fileSize;
    if (! isId (head, "RF64"))
        walkEnd = std::min (fileSize, (juce::int64) (riff ? littleEndian32 (head + 4) : bigEndian32 (head + 4)) + 8);

    const char* samplesId = riff ? "data" : "SSND";
    const char* formatId = riff ? "fmt " : "COMM";

    for (juce::int64 pos = 12; pos + 8 <= walkEnd;)
    {
        char chunk[8];
        if (! in.setPosition (pos) || in.read (chunk, 8) != 8)
            break;

        const juce::int64 length = riff ? littleEndian32 (chunk + 4) : bigEndian32 (chunk + 4);
        const juce::int64 body = pos + 8;
        const juce::int64 room = fileSize - body;

        if (isId (chunk, samplesId))
        {
            // AIFF sample data starts after an offset and a block size.
            const juce::int64 fields = riff ? 0 : 8;
            dataBytes = std::max<juce::int64> (0, std::min (length, room) - fields);
        }
        else
        {
            if (length > room)
                return false;

            if (isId (chunk, formatId))
            {
                char field[2];
                if (length < 2 || in.read (field, 2) != 2)
                    return false;
                const int channels = riff ? (int) juce::ByteOrder::littleEndianShort (field)
                                          : (int) juce::ByteOrder::bigEndianShort (field);
                if (channels < 1 || channels > kMaxImportChannels)
                    return false;
            }
        }

        pos = body + length + (length & 1);
    }
    return true;
}

bool readerIsSane (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.numChannels <= (unsigned int) kMaxImportChannels
        && reader.bitsPerSample >= 8 && reader.bitsPerSample <= 64
        && reader.sampleRate > 0.0;
}

// The file's first `count` frames mixed to mono. Reads in bounded chunks, so
// memory stays at one chunk per channel plus the mono result.
std::vector<float> readMono (juce::AudioFormatReader& reader, int count)
{
    const int channels = (int) reader.numChannels;
    const float share = 1.0f / (float) channels;
    std::vector<float> mono ((size_t) count, 0.0f);
    juce::AudioBuffer<float> buffer (channels, readChunkFrames);

    for (int start = 0; start < count; start += readChunkFrames)
    {
        const int n = std::min (readChunkFrames, count - start);
        buffer.clear();
        reader.read (buffer.getArrayOfWritePointers(), channels, start, n);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer (c);
            float* out = mono.data() + start;
            for (int i = 0; i < n; ++i)
                out[i] += std::isfinite (x[i]) ? x[i] * share : 0.0f;
        }
    }

    float peak = 0.0f;
    for (float& x : mono)
    {
        if (! std::isfinite (x))
            x = 0.0f;
        peak = std::max (peak, std::abs (x));
    }
    if (peak > largestAnalysedSample)
        for (float& x : mono)
            x /= peak;
    return mono;
}

juce::MemoryBlock leadingBytes (juce::InputStream& in)
{
    juce::MemoryBlock bytes;
    if (in.setPosition (0))
        in.readIntoMemoryBlock (bytes, markerSearchBytes);
    return bytes;
}

// Leading blanks and a sign allowed; the number ends at the first non-digit.
int parseMarkerNumber (const char* p, const char* end)
{
    while (p < end && *p == ' ')
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

int chooseCycle (int marker, int count)
{
    // A marker longer than the file would read past its samples: the file
    // then counts as having no marker.
    if (marker >= minMarkerCycle && marker <= maxMarkerCycle && marker <= count)
        return marker;
    if (count <= maxMarkerCycle && count % kFrameSamples != 0)
        return count;
    return kFrameSamples;
}

// Nearest integer to num / den, ties to even, in exact integer arithmetic.
int roundedQuotient (long long num, long long den)
{
    const long long q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        return (int) (q + 1);
    return (int) q;
}

std::vector<float> resampleCycle (const float* x, int cycle)
{
    std::vector<float> out ((size_t) kFrameSamples);
    for (int k = 0; k < kFrameSamples; ++k)
    {
        const double t = (double) k * cycle / kFrameSamples;
        const int j = (int) t;
        const float a = x[j % cycle];
        const float b = x[(j + 1) % cycle];
        out[(size_t) k] = a + (b - a) * (float) (t - j);
    }
    return out;
}

} // namespace

int findCycleMarker (const char* bytes, size_t size)
{
    static const char clm[] = "clm ";
    static const char tag[] = "<!>";
    const char* end = bytes + size;
    const char* chunk = std::search (bytes, end, clm, clm + 4);
    if (chunk == end)
        return 0;
    const char* mark = std::search (chunk, end, tag, tag + 3);
    if (mark == end || mark - chunk >= markerWindow)
        return 0;
    const char* digits = mark + 3;
    return parseMarkerNumber (digits, digits + std::min<std::ptrdiff_t> (5, end - digits));
}

bool readWavetableCycles (const juce::File& file, WavetableCycles& result, juce::String& error)
{
    auto stream = file.createInputStream();
    juce::int64 dataBytes = -1;
    if (stream == nullptr || ! containerIsSafe (*stream, file.getSize(), dataBytes))
    {
        error = unreadableWavetableMessage;
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || ! readerIsSane (*reader))
    {
        error = unreadableWavetableMessage;
        return false;
    }

    // Never more frames than the data chunk can really hold: a header that
    // claims 4 GB of samples in a small file gives what the file has.
    juce::int64 length = reader->lengthInSamples;
    if (dataBytes >= 0)
        length = std::min (length, dataBytes / std::max (1, (int) (reader->numChannels * reader->bitsPerSample / 8)));
    const int count = (int) juce::jlimit<juce::int64> (0, kMaxImportSamples, length);
    if (count < minImportSamples)
    {
        error = shortWavetableMessage;
        return false;
    }

    const auto mono = readMono (*reader, count);
    const auto head = leadingBytes (*stream);
    const int cycle = chooseCycle (findCycleMarker (static_cast<const char*> (head.getData()), head.getSize()), count);

    const int available = std::max (count / cycle, 1);
    const int used = std::min (available, kMaxTableFrames);

    result.name = file.getFileNameWithoutExtension();
    result.frames.clear();
    result.frames.reserve ((size_t) used);
    for (int i = 0; i < used; ++i)
    {
        const int source = used == available ? i : roundedQuotient ((long long) (available - 1) * i, std::max (used - 1, 1));
        result.frames.push_back (resampleCycle (mono.data() + (size_t) source * (size_t) cycle, cycle));
    }
    return true;
}

} // namespace ovn
