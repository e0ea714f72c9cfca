#pragma once

// Every write of a user's file (a saved patch, the favourites and settings
// files, an installed factory patch, the standalone program's session) goes
// through here, so a write that cannot finish never costs the user the file
// that was there. The framework's file stream drops the result of a short
// write (a full disk, a file-size limit), so the new bytes go to a temporary
// file first, which must then hold every byte, read back, before it replaces
// the target.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ovn
{

// Writes data to target: through a temporary file beside it (hidden, and
// named so that nothing takes it for a patch or a settings file), flushed to
// the disk, checked for its size and read back byte for byte, then renamed
// over target, and the folder synced so that the rename outlives a power cut.
// A target that is a symbolic link to a regular file (or to none yet) stays a
// link: the file it leads to is replaced (see fileBehindLinks). A replaced
// file keeps its permission bits, and a file that may not be written (no
// write permission, or read-only to everyone) is not replaced. False when any
// step failed: target is then as it was, and the temporary file is gone. The
// target's folder must exist.
bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes);

// An XML document in the framework's default text form (XML declaration,
// UTF-8, attributes wrapped at 60 columns, "\r\n" line ends), written as above.
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root);

// The text replaceFileWithXml writes.
juce::MemoryBlock xmlFileBytes (const juce::XmlElement& root);

// The file a write to path lands in: the end of path's chain of symbolic
// links when that is a regular file or nothing yet, else path itself. So a
// link to a device or a FIFO is replaced as a whole, like such a file in its
// place, and a link to a folder or a loop of links makes the write fail;
// what such a link leads to is never touched.
juce::File fileBehindLinks (const juce::File& path);

// The temporary files of writes that never finished (the process was killed
// or crashed) stay behind. This removes, directly in folder, the regular
// files named exactly ".orvane-" + 16 hex digits + ".partial" last modified
// more than 24 hours before now; a write still running elsewhere touches its
// file far more often. Every write calls it for its folder, and so does every
// scan of the patch library for the folders it lists.
void removeStaleTemporaryFiles (const juce::File& folder);

} // namespace ovn
