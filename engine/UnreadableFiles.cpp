/*
 * Derives the sibling path where an unreadable file is kept; nothing on disk changes.
 */
#include "UnreadableFiles.h"

namespace ovn
{

juce::File unreadableFileAside (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable)" + file.getFileExtension())
               .getNonexistentSibling();
}

} // namespace ovn
