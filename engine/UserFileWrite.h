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
// regular file keeps its permission bits; anything else (a new file, or a
// device or a FIFO replaced as a whole) gets those of any new file. A file
// that may not be written (no write permission, or read-only to everyone) is
// not replaced. False when any step failed: target is then as it was, and the
// temporary file is gone. The target's folder must exist.
bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes);

// The same, and the file being replaced (the end of the links, as above) is
// kept under keepOldAs, a name in its own folder where nothing is yet: set
// aside only once its successor is whole on the disk, so a write that fails
// leaves it where it was and nothing at keepOldAs. When something is at
// keepOldAs nothing is written. An empty keepOldAs keeps nothing.
bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes, const juce::File& keepOldAs);

// An XML document in the framework's default text form (XML declaration,
// UTF-8, attributes wrapped at 60 columns, "\r\n" line ends), written as above.
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root);
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root, const juce::File& keepOldAs);

// The text replaceFileWithXml writes.
juce::MemoryBlock xmlFileBytes (const juce::XmlElement& root);

// The file a write to path lands in: path itself when it is no symbolic
// link; else the end of its chain of links, read as the system reads them
// (a relative link from the real folder it lies in, whatever links led
// there), when that is a regular file or nothing yet in a folder that is
// there. A link to a device or a FIFO gives path itself, which is then
// replaced as a whole like such a file in its place. A link to a folder, to a
// folder that is not there, or a loop of links gives an empty File, and the
// write fails. What such a link leads to is never touched.
juce::File fileBehindLinks (const juce::File& path);

// The temporary files of writes that never finished (the process was killed
// or crashed) stay behind. This removes, directly in folder, the regular
// files named exactly ".orvane-" + 16 hex digits + ".partial" last modified
// more than 24 hours before now; a write still running elsewhere touches its
// file far more often. Every write calls it for its folder, and so does every
// scan of the patch library for the folders it lists.
void removeStaleTemporaryFiles (const juce::File& folder);

} // namespace ovn
