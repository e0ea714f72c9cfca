#include "WavetableFileCheck.h"

#include "engine/XmlGate.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ovn
{
namespace
{

// An ordinary file holds a handful of chunks; thousands of them only make
// the walk slow.
constexpr int maxChunks = 1024;

// Cue texts come one entry per cue point, a few dozen in an ordinary file.
constexpr int maxCueTexts = 65536;

// XML metadata ("iXML", "axml") nests a few levels deep and takes a few
// kilobytes; these bound what a file may carry of it, all chunks together.
constexpr int maxMarkupDepth = 64;
constexpr juce::int64 maxMarkupBytes = 256 * 1024;

// The smallest entry of an AIFF marker (id, position, empty name) and of an
// AIFF comment (time, marker, empty text): a count past length / entry is a lie.
constexpr int smallestMarkerEntry = 8;
constexpr int smallestCommentEntry = 8;

// What the readers look at of a format chunk: a WAV "fmt " up to the end of
// its extensible fields, an AIFF "COMM" up to its compression type (which a
// plain AIFF leaves out).
constexpr int wavFormatBytes = 40;
constexpr int aiffFormatBytes = 22;
constexpr int aiffPlainFormatBytes = 18;

bool isId (const char* p, const char* id) noexcept { return std::memcmp (p, id, 4) == 0; }

juce::int64 littleEndian32 (const char* p) noexcept { return (juce::int64) juce::ByteOrder::littleEndianInt (p); }
juce::int64 bigEndian32 (const char* p) noexcept    { return (juce::int64) juce::ByteOrder::bigEndianInt (p); }

// The WAV reader decodes PCM and float samples, plain or in the extensible
// form; it hands the Ogg Vorbis tags to a codec of its own that must never see
// a user's file, and reads every other tag as no samples at all.
bool isDecodedWavFormat (unsigned int tag) noexcept
{
    return tag == 1 || tag == 3 || tag == 0xfffe;
}

// Byte reads at absolute positions, each refused unless the file really has
// every byte asked for.
class FileBytes
{
public:
    explicit FileBytes (juce::InputStream& source) : fileSize (std::max<juce::int64> (source.getTotalLength(), 0)), in (source, 4096) {}

    bool read (juce::int64 pos, void* dest, int count)
    {
        return pos >= 0 && count <= fileSize - pos && in.setPosition (pos) && in.read (dest, count) == count;
    }

    // The first `count` bytes at a position (fewer when the chunk is shorter).
    bool read (juce::int64 pos, juce::int64 length, int count, juce::MemoryBlock& dest)
    {
        dest.setSize ((size_t) std::min<juce::int64> (length, count), true);
        return read (pos, dest.getData(), (int) dest.getSize());
    }

    const juce::int64 fileSize;

private:
    juce::BufferedInputStream in;
};

ContainerCheck refused() noexcept
{
    ContainerCheck check;
    check.acceptable = false;
    return check;
}

// The walk's findings: the first format chunk's fields and the first stretch
// of samples, held to what an import can use.
struct Found
{
    juce::MemoryBlock format;
    juce::int64 sampleStart = 0;
    juce::int64 sampleBytes = 0;
    bool hasSamples = false;

    void samples (juce::int64 start, juce::int64 bytes) noexcept
    {
        if (hasSamples)
            return;
        hasSamples = true;
        sampleStart = start;
        sampleBytes = std::clamp<juce::int64> (bytes, 0, kMaxImportSampleBytes);
    }
};

// A plain RIFF WAVE of the file's format chunk and a data chunk of the samples.
ContainerCheck wavHeader (const Found& found)
{
    const auto formatBytes = (int) found.format.getSize();
    const int pad = formatBytes & 1;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + formatBytes + pad + 8 + found.sampleBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (formatBytes);
    out << found.format;
    if (pad != 0)
        out.writeByte (0);
    out.write ("data", 4);
    out.writeInt ((int) found.sampleBytes);
    return { AudioContainer::wav, true, out.getMemoryBlock(), found.sampleStart, found.sampleBytes };
}

// An AIFF or AIFF-C FORM of the file's COMM chunk and an SSND chunk whose
// samples follow at once.
ContainerCheck aiffHeader (const Found& found, const char* formType)
{
    const auto formatBytes = (int) found.format.getSize();
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 8 + formatBytes + 8 + 8 + found.sampleBytes));
    out.write (formType, 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (formatBytes);
    out << found.format;
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + found.sampleBytes));
    out.writeIntBigEndian (0);   // offset to the samples
    out.writeIntBigEndian (0);   // block size
    return { AudioContainer::aiff, true, out.getMemoryBlock(), found.sampleStart, found.sampleBytes };
}

// XML metadata never reaches a parser here; still, a file whose metadata no
// parser could read safely (nested too deep, declarations, text that is not
// UTF-8) is taken for a crafted one and refused. The text ends at its first
// zero byte, as metadata strings do (writers pad with zeros).
bool markupIsSafe (FileBytes& file, juce::int64 body, juce::int64 length, juce::int64& allowance)
{
    if (length > allowance)
        return false;
    allowance -= length;

    juce::MemoryBlock text;
    if (! file.read (body, length, (int) length, text))
        return false;
    const auto* chars = static_cast<const char*> (text.getData());
    const auto* end = static_cast<const char*> (std::memchr (chars, 0, text.getSize()));
    return isSafeXmlText (chars, end != nullptr ? (size_t) (end - chars) : text.getSize(), maxMarkupDepth);
}

// A "LIST" of cue texts ("adtl"): every entry must lie inside the list and be
// long enough for the fixed fields its kind starts with.
bool cueTextsAreSound (FileBytes& file, juce::int64 body, juce::int64 length)
{
    char type[4];
    if (length < 4 || ! file.read (body, type, 4) || ! isId (type, "adtl"))
        return true;

    const juce::int64 end = body + length;
    for (juce::int64 pos = body + 4, entries = 1; pos < end; ++entries)
    {
        char header[8];
        if (entries > maxCueTexts || end - pos < 8 || ! file.read (pos, header, 8))
            return false;
        const juce::int64 size = littleEndian32 (header + 4);
        if (size > end - pos - 8)
            return false;
        if (((isId (header, "labl") || isId (header, "note")) && size < 4) || (isId (header, "ltxt") && size < 20))
            return false;
        pos += 8 + size + (size & 1);
    }
    return true;
}

// The chunks WAV files commonly carry. A zero-length chunk of any other kind
// ends the walk, so a file padded with zeros after its last chunk still reads.
bool isKnownWavChunk (const char* id) noexcept
{
    for (const char* known : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (isId (id, known))
            return true;
    return false;
}

// RIFF and RF64: the walk runs while a chunk starts inside the container and
// the file. RF64 takes its container and sample sizes from the "ds64" chunk.
ContainerCheck walkRiff (FileBytes& file, const char* head)
{
    Found found;
    const bool rf64 = isId (head, "RF64");
    juce::int64 end = 8 + littleEndian32 (head + 4);
    juce::int64 pos = 12;
    juce::int64 dataSize64 = 0;

    if (rf64)
    {
        char ds64[24];
        if (! file.read (12, ds64, 24) || ! isId (ds64, "ds64"))
            return refused();
        const juce::int64 length = littleEndian32 (ds64 + 4);
        if (length < 28 || length > file.fileSize - 20)
            return refused();
        const auto riffSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        dataSize64 = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        end = riffSize > (juce::uint64) std::numeric_limits<juce::int64>::max() - 8
                ? std::numeric_limits<juce::int64>::max() : (juce::int64) riffSize + 8;
        pos = 20 + length + (length & 1);
    }

    const juce::int64 limit = std::min (end, file.fileSize);
    juce::int64 markupAllowance = maxMarkupBytes;
    for (int chunks = 1; pos < limit; ++chunks)
    {
        char header[8];
        if (chunks > maxChunks || limit - pos < 8 || ! file.read (pos, header, 8))
            return refused();
        const juce::int64 length = littleEndian32 (header + 4);
        const juce::int64 body = pos + 8;

        if (isId (header, "data"))
        {
            // Sample data may run past the end (a recording cut short); the
            // reader is held to what is there. RF64 sizes it in "ds64".
            found.samples (body, std::min (rf64 ? dataSize64 : length, file.fileSize - body));
            const juce::int64 skipped = rf64 && dataSize64 > 0 ? dataSize64 : length;
            pos = skipped > file.fileSize - body ? file.fileSize : body + skipped + (skipped & 1);
            continue;
        }

        if (length > limit - body)
            return refused();

        if (isId (header, "fmt "))
        {
            if (length < 16)
                return refused();
            if (found.format.isEmpty())
            {
                if (! file.read (body, length, wavFormatBytes, found.format))
                    return refused();
                const auto* fields = static_cast<const char*> (found.format.getData());
                const int channels = (int) juce::ByteOrder::littleEndianShort (fields + 2);
                if (! isDecodedWavFormat (juce::ByteOrder::littleEndianShort (fields))
                    || channels < 1 || channels > kMaxImportChannels)
                    return refused();
            }
        }
        else if (isId (header, "LIST"))
        {
            if (! cueTextsAreSound (file, body, length))
                return refused();
        }
        else if (isId (header, "axml") || isId (header, "iXML"))
        {
            if (! markupIsSafe (file, body, length, markupAllowance))
                return refused();
        }
        else if (length == 0 && ! isKnownWavChunk (header))
        {
            break;
        }

        pos = body + length + (length & 1);
    }

    if (found.format.isEmpty())
        return refused();
    return wavHeader (found);
}

// A count of entries at the start of a chunk, each at least `entry` bytes.
bool countFits (FileBytes& file, juce::int64 body, juce::int64 length, int entry)
{
    char count[2];
    if (length < 2 || ! file.read (body, count, 2))
        return false;
    return (juce::int64) juce::ByteOrder::bigEndianShort (count) * entry <= length - 2;
}

// AIFF and AIFF-C. The walk ends, as AIFF readers do, at a version it does not
// know, and at an unknown chunk once it has the version, format and samples.
ContainerCheck walkAiff (FileBytes& file, const char* head)
{
    Found found;
    const auto formSize = (juce::int32) juce::ByteOrder::bigEndianInt (head + 4);
    const juce::int64 limit = std::min<juce::int64> (8 + (juce::int64) formSize, file.fileSize);
    bool hasVersion = false;

    for (juce::int64 pos = 12, chunks = 1; pos < limit; ++chunks)
    {
        char header[8];
        if (chunks > maxChunks || limit - pos < 8 || ! file.read (pos, header, 8))
            return refused();
        const juce::int64 length = bigEndian32 (header + 4);
        const juce::int64 body = pos + 8;
        const juce::int64 chunkEnd = body + length;

        if (isId (header, "SSND"))
        {
            // The samples start after an offset and a block size; the offset
            // must leave them inside the chunk and the file.
            char offsetField[4];
            if (length < 8 || ! file.read (body, offsetField, 4))
                return refused();
            const auto offset = (juce::int32) juce::ByteOrder::bigEndianInt (offsetField);
            const juce::int64 dataStart = body + 8 + offset;
            const juce::int64 dataEnd = std::min (chunkEnd, file.fileSize);
            if (offset < 0 || dataStart > dataEnd)
                return refused();
            found.samples (dataStart, dataEnd - dataStart);
        }
        else
        {
            if (length > limit - body)
                return refused();

            if (isId (header, "FVER"))
            {
                char version[4];
                hasVersion = true;
                if (length < 4 || ! file.read (body, version, 4))
                    return refused();
                const auto v = juce::ByteOrder::bigEndianInt (version);
                if (v != 0 && v != 0xa2805140)
                    break;
            }
            else if (isId (header, "COMM"))
            {
                // Between the plain fields and a whole compression type, a
                // reader would take the next chunk's bytes as the type.
                if (length < aiffPlainFormatBytes || (length > aiffPlainFormatBytes && length < aiffFormatBytes))
                    return refused();
                if (found.format.isEmpty())
                {
                    if (! file.read (body, length, aiffFormatBytes, found.format))
                        return refused();
                    const int channels = (int) juce::ByteOrder::bigEndianShort (found.format.getData());
                    if (channels < 1 || channels > kMaxImportChannels)
                        return refused();
                }
            }
            else if (isId (header, "MARK"))
            {
                if (! countFits (file, body, length, smallestMarkerEntry))
                    return refused();
            }
            else if (isId (header, "COMT"))
            {
                if (! countFits (file, body, length, smallestCommentEntry))
                    return refused();
            }
            else if (isId (header, "cate"))
            {
                // Shorter than its leading field, a reader would take the
                // rest of the file as its text.
                if (length < 4)
                    return refused();
            }
            else if (! isId (header, "INST") && ! isId (header, "basc") && hasVersion && ! found.format.isEmpty() && found.hasSamples)
            {
                break;
            }
        }

        pos = chunkEnd + (chunkEnd & 1);
    }

    if (found.format.isEmpty())
        return refused();
    return aiffHeader (found, head + 8);
}

} // namespace

ContainerCheck checkAudioContainer (juce::InputStream& in)
{
    FileBytes file (in);
    char head[12];
    if (! file.read (0, head, 12))
        return {};

    if ((isId (head, "RIFF") || isId (head, "RF64")) && isId (head + 8, "WAVE"))
        return walkRiff (file, head);
    if (isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return walkAiff (file, head);
    return {};
}

} // namespace ovn
