#include "UserFileWrite.h"

#include <cstdio>
#include <cstring>

namespace ovn
{
namespace
{
    // ".orvane-" + 16 hex digits + ".partial": hidden, short whatever the
    // target's name (a long name plus a suffix could pass the file system's
    // limit), and ending in no extension the program reads.
    const juce::String temporaryPrefix (".orvane-");
    const juce::String temporarySuffix (".partial");

    juce::File temporaryFileBeside (const juce::File& target)
    {
        juce::Random random;
        for (;;)
        {
            const auto name = temporaryPrefix
                            + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16)
                            + temporarySuffix;
            const auto candidate = target.getSiblingFile (name);
            if (! candidate.exists())
                return candidate;
        }
    }

    bool writeAll (const juce::File& file, const void* data, size_t numBytes)
    {
        juce::FileOutputStream out (file, 1 << 16);
        if (! out.openedOk() || out.getPosition() != 0)
            return false;
        if (numBytes > 0 && ! out.write (data, numBytes))
            return false;
        out.flush();   // and fsync
        return out.getStatus().wasOk();
    }

    // The stream keeps quiet about a short write: only the file can tell.
    bool holdsExactly (const juce::File& file, const void* data, size_t numBytes)
    {
        if (file.getSize() != (juce::int64) numBytes)
            return false;

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;

        constexpr size_t chunkBytes = 1 << 16;
        juce::HeapBlock<char> chunk (chunkBytes);
        const auto* expected = static_cast<const char*> (data);
        size_t done = 0;
        while (done < numBytes)
        {
            const auto wanted = juce::jmin (chunkBytes, numBytes - done);
            if (in.read (chunk.get(), (int) wanted) != (int) wanted
                || std::memcmp (chunk.get(), expected + done, wanted) != 0)
                return false;
            done += wanted;
        }
        char extra;
        return in.read (&extra, 1) == 0;
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
       #if JUCE_WINDOWS
        return from.replaceFileIn (to);
       #else
        // One rename, nothing else: the framework's fallback copies the file
        // when a rename fails, which could leave half a copy behind.
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
       #endif
    }
}

bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || (data == nullptr && numBytes > 0) || target.isDirectory()
        || ! target.getParentDirectory().isDirectory())
        return false;

    const auto temporary = temporaryFileBeside (target);
    const bool written = writeAll (temporary, data, numBytes)
                      && holdsExactly (temporary, data, numBytes)
                      && renameOver (temporary, target);
    if (! written)
        temporary.deleteFile();
    return written;
}

juce::MemoryBlock xmlFileBytes (const juce::XmlElement& root)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        root.writeTo (out, {});
    }
    return bytes;
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root)
{
    const auto bytes = xmlFileBytes (root);
    return replaceFileWithBytes (target, bytes.getData(), bytes.getSize());
}

} // namespace ovn
