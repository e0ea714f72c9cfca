#pragma once

// Every write of a user's file (a saved patch, the favourites and settings
// files, an installed factory patch) goes through here, so a write that cannot
// finish never costs the user the file that was there. The framework's file
// stream drops the result of a short write (a full disk, a file-size limit),
// so the new bytes go to a temporary file first, which must then hold every
// byte, read back, before it replaces the target.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ovn
{

// Writes data to target: through a temporary file beside it (hidden, and
// named so that nothing takes it for a patch or a settings file), flushed to
// the disk, checked for its size and read back byte for byte, then renamed
// over target. False when any step failed: target is then as it was, and the
// temporary file is gone. The target's folder must exist.
bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes);

// An XML document in the framework's default text form (XML declaration,
// UTF-8, attributes wrapped at 60 columns, "\r\n" line ends), written as above.
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root);

// The text replaceFileWithXml writes.
juce::MemoryBlock xmlFileBytes (const juce::XmlElement& root);

} // namespace ovn
