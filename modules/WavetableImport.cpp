#include "WavetableImport.h"
#include "WavetableReader.h"

#include "engine/XmlGate.h"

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
constexpr int readChunkSamples = 16384;   // across all channels: a 64 KiB buffer at most

// Samples this far beyond audio levels would overflow the spectrum analysis;
// the tables are peak-normalised afterwards, so scaling them down loses nothing.
constexpr float largestAnalysedSample = 1.0e4f;

// The framework decodes these sample sizes; any other would read as silence.
bool isDecodedBitDepth (unsigned int bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool readerIsSane (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.numChannels <= (unsigned int) kMaxImportChannels
        && isDecodedBitDepth (reader.bitsPerSample)
        && reader.sampleRate > 0.0;
}

// The file's first `count` frames mixed to mono. Reads in chunks of at most
// `count` frames, so memory stays within a small multiple of the file's size.
std::vector<float> readMono (juce::AudioFormatReader& reader, int count)
{
    const int channels = (int) reader.numChannels;
    const float share = 1.0f / (float) channels;
    const int chunk = std::min ({ readChunkFrames, std::max (1, readChunkSamples / channels), count });
    std::vector<float> mono ((size_t) count, 0.0f);
    juce::AudioBuffer<float> buffer (channels, chunk);

    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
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
    juce::MemoryBlock bytes ((size_t) juce::jlimit<juce::int64> (0, markerSearchBytes, in.getTotalLength()));
    const int read = in.setPosition (0) ? in.read (bytes.getData(), (int) bytes.getSize()) : 0;
    bytes.setSize ((size_t) std::max (read, 0));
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
    auto stream = openRegularFile (file, kMaxWavetableFileBytes);
    const auto head = stream != nullptr ? leadingBytes (*stream) : juce::MemoryBlock();
    const auto reader = createWavetableReader (std::move (stream));
    if (reader == nullptr || ! readerIsSane (*reader))
    {
        error = unreadableWavetableMessage;
        return false;
    }

    const int count = (int) juce::jlimit<juce::int64> (0, kMaxImportSamples, reader->lengthInSamples);
    if (count < minImportSamples)
    {
        error = shortWavetableMessage;
        return false;
    }

    const auto mono = readMono (*reader, count);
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
