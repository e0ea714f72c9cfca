#pragma once

// The portable form of a user wavetable: its 2048-sample frames as 16-bit
// little-endian samples, the content key that names them, and the text form
// that carries them inside a patch. Patch text is untrusted input.

#include "dsp/BandLimitedTables.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ovn
{

constexpr int kInt16FrameBytes = kFrameSamples * 2;

// Frames of 2048 samples, frame after frame, as 16-bit samples (x × 32767,
// nearest, ties to even, clamped to ±32767).
juce::MemoryBlock int16FromFrames (const std::vector<float>& frames2048);

// The whole frames in a block of 16-bit samples (at most 256), each 2048 floats.
std::vector<std::vector<float>> framesFromInt16 (const juce::MemoryBlock& bytes);

// FNV-1a 64 of the bytes in lower-case hex, "-", the byte count.
juce::String contentKey (const juce::MemoryBlock& bytes);

// The framework's base64 text ("<size>.<chars>") of a block.
juce::String encodeTableData (const juce::MemoryBlock& bytes);

// Decodes that text only when its size prefix is a plain decimal count of at
// most 256 frames' bytes and its body holds exactly that many bytes; nothing is
// allocated from a prefix that fails these checks.
bool decodeTableData (const juce::String& text, juce::MemoryBlock& bytes);

} // namespace ovn
