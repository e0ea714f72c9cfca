#include "WavetableReader.h"
#include "WavetableFileCheck.h"

#include <algorithm>
#include <cstring>

namespace ovn
{
namespace
{

// The FLAC reader sees the start of the file only: a stream that does not
// state its length is decoded to its end to count its samples, and a long
// run of bytes that are not frames is searched for one. The first 2^20
// sample frames of a stream take at most 24 MiB (8 channels of 24-bit
// samples stored verbatim), which leaves room for its metadata.
constexpr juce::int64 maxFlacBytes = 32 << 20;

// A header held in memory, then a stretch of another stream: all the
// framework's WAV and AIFF readers see of a user's file.
class HeaderThenSamples final : public juce::InputStream
{
public:
    HeaderThenSamples (juce::MemoryBlock headerBytes, std::unique_ptr<juce::InputStream> file, juce::int64 start, juce::int64 length)
        : header (std::move (headerBytes)),
          samples (file.release(), start, length, true),
          totalLength (headerSize() + std::max<juce::int64> (samples.getTotalLength(), 0))
    {
    }

    juce::int64 getTotalLength() override { return totalLength; }
    juce::int64 getPosition() override    { return position; }
    bool isExhausted() override           { return position >= totalLength; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, totalLength, newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;
        if (position < headerSize() && maxBytesToRead > 0)
        {
            done = (int) std::min<juce::int64> (maxBytesToRead, headerSize() - position);
            std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) done);
            position += done;
        }
        if (done < maxBytesToRead && position < totalLength && samples.setPosition (position - headerSize()))
        {
            const int n = samples.read (dest + done, (int) std::min<juce::int64> (maxBytesToRead - done, totalLength - position));
            if (n > 0)
            {
                done += n;
                position += n;
            }
        }
        return done;
    }

private:
    juce::int64 headerSize() const noexcept { return (juce::int64) header.getSize(); }

    const juce::MemoryBlock header;
    juce::SubregionStream samples;
    const juce::int64 totalLength;
    juce::int64 position = 0;
};

// A FLAC stream's own mark, at the start or after an ID3v2 tag, which some
// taggers put in front of it and the FLAC decoder skips.
bool isFlac (juce::InputStream& in)
{
    unsigned char head[10];
    juce::int64 start = 0;
    if (! in.setPosition (0) || in.read (head, 10) != 10)
        return false;
    if (std::memcmp (head, "ID3", 3) == 0)
    {
        const auto tagSize = (juce::int64) ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
        start = 10 + tagSize + ((head[5] & 0x10) != 0 ? 10 : 0);
    }
    return in.setPosition (start) && in.read (head, 4) == 4 && std::memcmp (head, "fLaC", 4) == 0 && in.setPosition (0);
}

std::unique_ptr<juce::AudioFormatReader> readerOf (juce::AudioFormat&& format, juce::InputStream* stream)
{
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream, true));
}

} // namespace

std::unique_ptr<juce::AudioFormatReader> createWavetableReader (std::unique_ptr<juce::InputStream> file)
{
    if (file == nullptr)
        return {};

    auto check = checkAudioContainer (*file);
    if (! check.acceptable)
        return {};

    if (check.container != AudioContainer::unknown)
    {
        auto* stream = new HeaderThenSamples (std::move (check.header), std::move (file), check.sampleStart, check.sampleBytes);
        auto reader = check.container == AudioContainer::wav ? readerOf (juce::WavAudioFormat(), stream)
                                                             : readerOf (juce::AiffAudioFormat(), stream);

        // The AIFF reader counts the sample chunk's offset and block size
        // fields as samples; no reader may read beyond the samples there are.
        const auto frameBytes = reader != nullptr ? (juce::int64) (reader->numChannels * reader->bitsPerSample / 8) : 0;
        if (frameBytes > 0)
            reader->lengthInSamples = std::min (reader->lengthInSamples, check.sampleBytes / frameBytes);
        return reader;
    }

   #if JUCE_USE_FLAC
    if (isFlac (*file))
        return readerOf (juce::FlacAudioFormat(), new juce::SubregionStream (file.release(), 0, maxFlacBytes, true));
   #endif
    return {};
}

} // namespace ovn
