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
 #include <climits>
 #include <cstdlib>
 #include <fcntl.h>
 #include <string>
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
        bool keepsPermissions = false;   // a regular file: its successor takes its bits (not on Windows, where the rename keeps them)
        unsigned int permissions = 0;
    };

    // False when target must not be replaced: it may not be written (the
    // system says so, or its bits give nobody write permission, which the
    // administrator's account would otherwise override), or it cannot even be
    // looked at.
    bool lookAtReplacedFile (const juce::File& target, ReplacedFile& replaced)
    {
       #if JUCE_WINDOWS
        return ! target.exists() || target.hasWriteAccess();
       #else
        const auto* path = target.getFullPathName().toRawUTF8();
        struct stat st {};
        if (::stat (path, &st) != 0)
            return errno == ENOENT;

        // Only a regular file hands on its bits. A device or a FIFO (or a link
        // to one) replaced as a whole would make the patch as open as /dev/null
        // is: world-writable. Its successor is made like any new file.
        struct stat own {};
        replaced.keepsPermissions = ::lstat (path, &own) == 0 && S_ISREG (own.st_mode);
        replaced.permissions = (unsigned int) (own.st_mode & 0777);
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
        if (! replaced.keepsPermissions)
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

    // Nothing at all at file, not even a link that leads nowhere.
    bool nothingAt (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return ! file.exists();
       #else
        struct stat st {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 && errno == ENOENT;
       #endif
    }

    // How the file being replaced was kept under its other name.
    enum class KeptOld { nothing, linked, moved };

    // A second name for the old file (a hard link) keeps it whole while the
    // new one takes its place, with no moment at which the path names no
    // file. Where the file system has no hard links it is renamed instead,
    // and put back if its successor then cannot follow.
    bool keepOld (const juce::File& target, const juce::File& keepOldAs, KeptOld& kept)
    {
        kept = KeptOld::nothing;
        if (! nothingAt (keepOldAs))
            return false;   // never in place of something of the user's
        if (nothingAt (target))
            return true;    // gone meanwhile: nothing to keep

       #if ! JUCE_WINDOWS
        // Flags 0: a link at target is itself kept, not what it leads to.
        if (::linkat (AT_FDCWD, target.getFullPathName().toRawUTF8(),
                      AT_FDCWD, keepOldAs.getFullPathName().toRawUTF8(), 0) == 0)
        {
            kept = KeptOld::linked;
            return true;
        }
        if (errno == EEXIST)
            return false;
       #endif

        if (! renameOver (target, keepOldAs))
            return false;
        kept = KeptOld::moved;
        return true;
    }

    void undoKeepOld (const juce::File& target, const juce::File& keepOldAs, KeptOld kept)
    {
        if (kept == KeptOld::linked)
            keepOldAs.deleteFile();
        else if (kept == KeptOld::moved)
            renameOver (keepOldAs, target);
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
    return replaceFileWithBytes (path, data, numBytes, juce::File());
}

bool replaceFileWithBytes (const juce::File& path, const void* data, size_t numBytes, const juce::File& keepOldAs)
{
    if (path == juce::File() || (data == nullptr && numBytes > 0))
        return false;

    const auto target = fileBehindLinks (path);
    const auto folder = target.getParentDirectory();
    if (target == juce::File() || target.isDirectory() || ! folder.isDirectory())
        return false;

    // First, so what is left of an old crash makes room for this write.
    removeStaleTemporaryFiles (folder);

    ReplacedFile replaced;
    if (! lookAtReplacedFile (target, replaced))
        return false;

    // The old file is set aside only once its successor is whole on the disk,
    // and comes back when the successor cannot take its place.
    const auto temporary = temporaryFileBeside (target);
    auto kept = KeptOld::nothing;
    bool written = writeAll (temporary, replaced, data, numBytes)
                && holdsExactly (temporary, data, numBytes)
                && (keepOldAs == juce::File() || keepOld (target, keepOldAs, kept));
    if (written && ! renameOver (temporary, target))
    {
        undoKeepOld (target, keepOldAs, kept);
        written = false;
    }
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
    return replaceFileWithXml (target, root, juce::File());
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& root, const juce::File& keepOldAs)
{
    const auto bytes = xmlFileBytes (root);
    return replaceFileWithBytes (target, bytes.getData(), bytes.getSize(), keepOldAs);
}

#if JUCE_WINDOWS
juce::File fileBehindLinks (const juce::File& path)
{
    auto file = path;
    for (int i = 0; i < maxLinksFollowed && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();

    // Only a regular file, or none yet, is written through a link: a device,
    // a FIFO or a folder at its end is never moved, renamed over or written.
    if (file.isSymbolicLink() || file.isDirectory())
        return {};
    if (file.exists() && ! isRegularFile (file))
        return path;
    return file;
}
#else
juce::File fileBehindLinks (const juce::File& path)
{
    if (! path.isSymbolicLink())
        return path;

    // The system reads ".." in a link from the folder the link really lies
    // in, not from the path's text: a link in a linked folder may lead out of
    // the folder it is linked to. So each link is read as it stands and its
    // folder resolved on the disk; only a canonical folder and a plain name
    // become a File, whose text no "..", "." or link can bend any more.
    std::string link = path.getFullPathName().toStdString();
    for (int followed = 0; followed < maxLinksFollowed; ++followed)
    {
        std::string target (PATH_MAX, '\0');
        const auto length = ::readlink (link.c_str(), target.data(), target.size());
        if (length <= 0 || (size_t) length >= target.size())
            return {};
        target.resize ((size_t) length);

        if (target.front() != '/')
            target = link.substr (0, link.rfind ('/') + 1) + target;

        const auto slash = target.rfind ('/');
        const auto name = target.substr (slash + 1);
        if (name.empty() || name == "." || name == "..")
            return {};   // a folder

        char resolved[PATH_MAX];
        if (::realpath (slash == 0 ? "/" : target.substr (0, slash).c_str(), resolved) == nullptr)
            return {};   // a folder that is not there, or not a folder

        std::string folder (resolved);
        const auto next = (folder == "/" ? folder : folder + "/") + name;

        struct stat st {};
        if (::lstat (next.c_str(), &st) != 0)
            return errno == ENOENT ? juce::File (juce::String::fromUTF8 (next.c_str())) : juce::File();
        if (S_ISLNK (st.st_mode))
        {
            link = next;
            continue;
        }
        if (S_ISREG (st.st_mode))
            return juce::File (juce::String::fromUTF8 (next.c_str()));
        if (S_ISDIR (st.st_mode))
            return {};

        // A device or a FIFO: the link is replaced as a whole, as such a file would be.
        return path;
    }
    return {};   // a loop
}
#endif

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
