#include "UnreadableFiles.h"

namespace ovn
{

bool keepAsideAsUnreadable (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable)"
                                            + file.getFileExtension())
                           .getNonexistentSibling();
    return file.moveFileTo (aside);
}

} // namespace ovn
