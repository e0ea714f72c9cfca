#include "UserFileWrite.h"

#include "XmlGate.h"

#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace ovn
{
namespace
{
    // ".orvane-" + 16 hex digits + ".partial": hidden, short whatever the
    // target's name (a long name plus a suffix could pass the file system's
    // limit), and ending in no extension the program reads.
    const juce::String temporaryPrefix (".orvane-");
    const juce::String temporarySuffix (".partial");
    constexpr int temporaryDigits = 16;

    // Older than any write could take: a write that is still running
    // somewhere has touched its file within seconds.
    constexpr double staleTemporaryHours = 24.0;

    // Links resolved before giving up: what the systems themselves follow.
    constexpr int maxLinksFollowed = 40;

    bool isTemporaryFileName (const juce::String& name)
    {
        return name.length() == temporaryPrefix.length() + temporaryDigits + temporarySuffix.length()
            && name.startsWith (temporaryPrefix) && name.endsWith (temporarySuffix)
            && name.substring (temporaryPrefix.length(), temporaryPrefix.length() + temporaryDigits)
                   .containsOnly ("0123456789abcdefABCDEF");
    }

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

    // What the file being replaced asks of its successor.
    struct ReplacedFile
    {
        bool exists = false;
        unsigned int permissions = 0;   // the file's permission bits (not on Windows, where the rename keeps them)
    };

    // False when target must not be replaced: it may not be written (the
    // system says so, or its bits give nobody write permission, which the
    // administrator's account would otherwise override), or it cannot even be
    // looked at.
    bool lookAtReplacedFile (const juce::File& target, ReplacedFile& replaced)
    {
       #if JUCE_WINDOWS
        replaced.exists = target.exists();
        return ! replaced.exists || target.hasWriteAccess();
       #else
        const auto* path = target.getFullPathName().toRawUTF8();
        struct stat st {};
        if (::stat (path, &st) != 0)
            return errno == ENOENT;

        replaced.exists = true;
        replaced.permissions = (unsigned int) (st.st_mode & 0777);
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access (path, W_OK) == 0;
       #endif
    }

    // Before a byte is written, so a private file is never readable by others
    // for a moment. A file system without permission bits gives every file the
    // same ones, which already match.
    bool takePermissions (const juce::File& file, const ReplacedFile& replaced)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (file, replaced);
        return true;
       #else
        if (! replaced.exists)
            return true;

        const auto* path = file.getFullPathName().toRawUTF8();
        if (::chmod (path, (mode_t) replaced.permissions) == 0)
            return true;

        struct stat st {};
        return ::stat (path, &st) == 0 && (unsigned int) (st.st_mode & 0777) == replaced.permissions;
       #endif
    }

    bool writeAll (const juce::File& file, const ReplacedFile& replaced, const void* data, size_t numBytes)
    {
        juce::FileOutputStream out (file, 1 << 16);
        if (! out.openedOk() || out.getPosition() != 0 || ! takePermissions (file, replaced))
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

    // A rename lives in the folder, which the system may still hold only in
    // memory when the file's own bytes are on the disk. The new file is in
    // place whatever this gives: a file system that cannot sync a folder
    // (some network and FAT drives refuse) does not undo a save.
    void syncFolder (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        const auto handle = CreateFileW (folder.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        FlushFileBuffers (handle);
        CloseHandle (handle);
       #else
        int fd;
        do
            fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return;
        ::fsync (fd);
        ::close (fd);
       #endif
    }
}

bool replaceFileWithBytes (const juce::File& path, const void* data, size_t numBytes)
{
    if (path == juce::File() || (data == nullptr && numBytes > 0))
        return false;

    const auto target = fileBehindLinks (path);
    const auto folder = target.getParentDirectory();
    if (target.isDirectory() || ! folder.isDirectory())
        return false;

    // First, so what is left of an old crash makes room for this write.
    removeStaleTemporaryFiles (folder);

    ReplacedFile replaced;
    if (! lookAtReplacedFile (target, replaced))
        return false;

    const auto temporary = temporaryFileBeside (target);
    const bool written = writeAll (temporary, replaced, data, numBytes)
                      && holdsExactly (temporary, data, numBytes)
                      && renameOver (temporary, target);
    if (! written)
    {
        temporary.deleteFile();
        return false;
    }

    syncFolder (folder);
    return true;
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

juce::File fileBehindLinks (const juce::File& path)
{
    auto file = path;
    for (int i = 0; i < maxLinksFollowed && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();   // a relative link is read from the folder the link lies in

    // Only a regular file, or none yet, is written through a link: a device,
    // a FIFO or a folder at its end is never moved, renamed over or written.
    if (file.isSymbolicLink() || (file.exists() && ! isRegularFile (file)))
        return path;
    return file;
}

void removeStaleTemporaryFiles (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::hours (staleTemporaryHours);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, temporaryPrefix + "*" + temporarySuffix,
                                                            juce::File::findFiles))
    {
        // A link of that name is nobody's temporary file, and what it leads to is not ours.
        const auto& file = entry.getFile();
        if (isTemporaryFileName (file.getFileName()) && ! file.isSymbolicLink()
            && entry.getModificationTime() < staleBefore)
            file.deleteFile();
    }
}

} // namespace ovn
