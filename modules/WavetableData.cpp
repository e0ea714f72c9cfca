/*
 * Converts wavetable frames between floats and 16-bit little-endian bytes, names a byte block by a
 * hash and its length, and carries blocks as base64 text. int16FromFrames and framesFromInt16 undo
 * each other up to rounding. Decoding checks the text's prefix and body before the framework
 * decoder sees it.
 */
#include "WavetableData.h"

#include <cmath>

namespace ovn
{
namespace
{

constexpr size_t maxDataBytes = (size_t) kMaxTableFrames * kInt16FrameBytes;
constexpr int maxPrefixDigits = 8;
constexpr float fullScale = 32767.0f;

std::int16_t toInt16 (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    // For example, 0.5 scales to 16383.5, which rounds to 16384.
    const double scaled = std::nearbyint ((double) x * fullScale);   // default rounding: ties to even
    // Clamping leaves -32768 unused, so 1.0 and -1.0 map to 32767 and -32767.
    return (std::int16_t) juce::jlimit (-32767.0, 32767.0, scaled);
}

bool isBase64Char (juce::juce_wchar c) noexcept
{
    // The framework's base64 body uses '.' and '+' besides letters and digits.
    return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

juce::MemoryBlock int16FromFrames (const std::vector<float>& frames2048)
{
    juce::MemoryBlock bytes (frames2048.size() * 2);
    auto* out = static_cast<std::uint8_t*> (bytes.getData());
    for (size_t i = 0; i < frames2048.size(); ++i)
    {
        const auto v = (std::uint16_t) toInt16 (frames2048[i]);
        // Low byte first, so -1 (0xffff) is written as ff ff.
        out[2 * i] = (std::uint8_t) (v & 0xff);
        out[2 * i + 1] = (std::uint8_t) (v >> 8);
    }
    return bytes;
}

std::vector<std::vector<float>> framesFromInt16 (const juce::MemoryBlock& bytes)
{
    // Bytes short of a whole frame are dropped: 5000 bytes with 4096 per frame give one frame.
    const size_t count = std::min (bytes.getSize() / kInt16FrameBytes, (size_t) kMaxTableFrames);
    const auto* in = static_cast<const std::uint8_t*> (bytes.getData());
    std::vector<std::vector<float>> frames (count, std::vector<float> ((size_t) kFrameSamples));
    for (size_t f = 0; f < count; ++f)
        for (size_t n = 0; n < (size_t) kFrameSamples; ++n)
        {
            const size_t i = f * kFrameSamples + n;
            // Reading through uint16 restores the sign: bytes 00 80 give -32768, about -1.00003.
            const auto v = (std::int16_t) (std::uint16_t) (in[2 * i] | (in[2 * i + 1] << 8));
            frames[f][n] = (float) v / fullScale;
        }
    return frames;
}

juce::String contentKey (const juce::MemoryBlock& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }

    static const char digits[] = "0123456789abcdef";
    char hex[17];
    int start = 16;
    hex[16] = 0;
    do
    {
        hex[--start] = digits[hash & 15];
        hash >>= 4;
    } while (hash != 0);
    // The hex has no leading zeros; a one-frame block's key ends in "-4096".
    return juce::String (hex + start) + "-" + juce::String ((juce::int64) bytes.getSize());
}

juce::String encodeTableData (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

bool decodeTableData (const juce::String& text, juce::MemoryBlock& bytes)
{
    // The framework's decoder sizes its block from the prefix before looking
    // at the body: a negative or huge prefix would allocate gigabytes.
    const int dot = text.indexOfChar ('.');
    // The dot must sit at index 1 to 8 after digits only, so an empty or signed prefix such as
    // "-5" is refused.
    if (dot <= 0 || dot > maxPrefixDigits || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto size = (size_t) text.substring (0, dot).getLargeIntValue();
    if (size > maxDataBytes)
        return false;

    const auto body = text.getCharPointer() + (dot + 1);
    size_t chars = 0;
    for (auto p = body; ! p.isEmpty(); ++p, ++chars)
        if (! isBase64Char (*p))
            return false;
    // The body must be exactly ceil(size × 8 / 6) characters: 4096 bytes need 5462.
    if (chars != (size * 8 + 5) / 6)
        return false;

    // The whole text, prefix included, goes to the decoder.
    return bytes.fromBase64Encoding (text);
}

} // namespace ovn
