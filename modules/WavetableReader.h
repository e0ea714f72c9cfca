#pragma once

// The one way the wavetable import reads a user's audio file. WAV, RF64 and
// AIFF go through the framework's readers, which see only a header written
// from the file's format chunk and the file's samples (WavetableFileCheck.h);
// FLAC goes through the framework's FLAC reader; nothing else is read, so no
// other codec (Ogg Vorbis among them) ever parses a user's file, whatever its
// name or its WAV format tag says.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace ovn
{

// A reader for the file behind this stream (which it takes), or none when the
// file is not one of those formats or its chunks can't be trusted.
std::unique_ptr<juce::AudioFormatReader> createWavetableReader (std::unique_ptr<juce::InputStream> file);

} // namespace ovn
