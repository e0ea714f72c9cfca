#include "XmlGate.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_set>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <share.h>
 #include <sys/stat.h>
 #include <sys/types.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace ovn
{
namespace
{
    //==========================================================================
    // The scan. It walks the text the way the framework's XmlDocument does
    // and refuses everything where the two could part ways.

    bool isNameChar (unsigned char c) noexcept
    {
        // The framework's identifier characters below 128; a name that goes on
        // in other characters is refused where it ends (see startTag).
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool isSpace (unsigned char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    bool isHexDigit (unsigned char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    int hexValue (unsigned char c) noexcept
    {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    }

    // Strict UTF-8 (no overlong forms, surrogates or code points past
    // U+10FFFF) and no NUL: the framework decodes an overlong form of '<' as
    // '<', and skips a malformed sequence's bytes differently in different
    // places, so only text whose every byte means one thing is scanned.
    bool isCleanUtf8 (const unsigned char* s, size_t n) noexcept
    {
        size_t i = 0;
        while (i < n)
        {
            const unsigned char c = s[i];
            if (c < 0x80)
            {
                if (c == 0)
                    return false;
                ++i;
                continue;
            }

            size_t extra = 0;
            unsigned char low = 0x80, high = 0xbf;
            if (c >= 0xc2 && c <= 0xdf)      { extra = 1; }
            else if (c == 0xe0)              { extra = 2; low = 0xa0; }
            else if (c == 0xed)              { extra = 2; high = 0x9f; }
            else if (c >= 0xe1 && c <= 0xef) { extra = 2; }
            else if (c == 0xf0)              { extra = 3; low = 0x90; }
            else if (c >= 0xf1 && c <= 0xf3) { extra = 3; }
            else if (c == 0xf4)              { extra = 3; high = 0x8f; }
            else                             { return false; }

            if (n - i <= extra)
                return false;
            if (s[i + 1] < low || s[i + 1] > high)
                return false;
            for (size_t k = 2; k <= extra; ++k)
                if ((s[i + k] & 0xc0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    class Scanner
    {
    public:
        Scanner (const unsigned char* textToScan, size_t size, const XmlLimits& bounds)
            : s (textToScan), n (size), maxDepth (bounds.maxDepth), limits (bounds),
              quotaCounts (bounds.quotas.size(), 0) {}

        bool scan()
        {
            while (p < n)
            {
                const unsigned char c = s[p];
                if (c == '<')
                {
                    if (! markup())
                        return false;
                }
                else if (c == '&')
                {
                    textHasContent = true;
                    if (! entity())
                        return false;
                }
                else
                {
                    textHasContent = textHasContent || ! isSpace (c);
                    ++p;
                }
            }
            return depth == 0;
        }

        // Whether the text was refused for going past a bound of its limits
        // rather than for what the parser must not see.
        bool wentPastABound() const noexcept { return pastABound; }

    private:
        bool startsWith (const char* token) const noexcept
        {
            const size_t length = std::strlen (token);
            return n - p >= length && std::memcmp (s + p, token, length) == 0;
        }

        // Moves past the first occurrence of token at or after from; false when there is none.
        bool skipPast (size_t from, const char* token) noexcept
        {
            const size_t length = std::strlen (token);
            for (size_t i = from; i + length <= n; ++i)
            {
                if (s[i] == (unsigned char) token[0] && std::memcmp (s + i, token, length) == 0)
                {
                    p = i + length;
                    return true;
                }
            }
            return false;
        }

        bool markup()
        {
            // The framework finds the end of a comment, a processing instruction
            // or a CDATA section by searching on from just after its opening.
            // A comment is skipped inside a run of text, which goes on after it.
            if (startsWith ("<!--"))
                return skipPast (p + 4, "-->");

            if (! endText())
                return false;

            bool ok = false;
            if (startsWith ("<?"))
            {
                ok = skipPast (p + 2, "?>") && (depth == 0 || markupFollows());
            }
            else if (startsWith ("<![CDATA["))
            {
                // The parser makes a text element of every section, empty or not.
                const size_t start = p + 9;
                ok = depth > 0 && skipPast (start, "]]>") && countText ((juce::int64) (p - 3 - start));
            }
            else if (startsWith ("</"))
            {
                // The framework ends a closing tag at its first '>', whatever its name.
                ok = depth > 0 && skipPast (p + 2, ">");
                if (ok)
                    --depth;
            }
            else if (p + 1 < n && isNameChar (s[p + 1]))
            {
                // A start tag; "<!DOCTYPE", "<!ENTITY" and every other "<!" fail here.
                ok = startTag();
            }

            textStart = p;
            return ok;
        }

        // Text between two pieces of markup other than comments: the parser
        // makes a text element of it when it holds more than blanks (an
        // entity counts as more, whatever it stands for), but only inside an
        // element.
        bool endText() noexcept
        {
            const bool built = textHasContent && depth > 0;
            textHasContent = false;
            return ! built || countText ((juce::int64) (p - textStart));
        }

        // One more text element of the given bytes: it counts as one of the
        // elements no quota names, and its bytes among the text's.
        bool countText (juce::int64 bytes) noexcept
        {
            textBytes += bytes;
            return withinBound (++otherElements <= limits.maxOtherElements && textBytes <= limits.maxTextBytes);
        }

        bool withinBound (bool within) noexcept
        {
            pastABound = pastABound || ! within;
            return within;
        }

        // Inside an element, the framework's parser loops forever on text that
        // follows a processing instruction (with only blanks, comments or more
        // instructions between): it skips them to find the text, goes back to
        // read the text, and stops at the instruction again. So what follows
        // must be markup or the end.
        bool markupFollows() noexcept
        {
            for (;;)
            {
                skipSpace();
                if (p >= n)
                    return true;
                if (startsWith ("<!--"))
                {
                    if (! skipPast (p + 4, "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast (p + 2, "?>"))
                        return false;
                }
                else
                {
                    return s[p] == '<';
                }
            }
        }

        bool startTag()
        {
            ++p;
            const size_t nameStart = p;
            skipName();
            if (! countElement (nameStart) || ! countName (nameStart))
                return false;

            int attributes = 0;
            for (;;)
            {
                skipSpace();
                if (p >= n)
                    return false;

                if (s[p] == '>')
                {
                    ++p;
                    return ++depth <= maxDepth;
                }

                if (s[p] == '/')
                {
                    if (p + 1 >= n || s[p + 1] != '>')
                        return false;
                    p += 2;
                    return depth + 1 <= maxDepth;
                }

                // name = "value" or name = 'value'; nothing else (the framework
                // takes an unquoted value as the end of the tag, and reads a
                // comment or "<?...?>" between attributes as blank space).
                if (! isNameChar (s[p]))
                    return false;
                const size_t attributeStart = p;
                skipName();
                if (! withinBound (++attributes <= limits.maxAttributesPerElement && ++allAttributes <= limits.maxAttributes)
                    || ! countName (attributeStart))
                    return false;
                skipSpace();
                if (p >= n || s[p] != '=')
                    return false;
                ++p;
                skipSpace();
                if (p >= n || (s[p] != '"' && s[p] != '\''))
                    return false;
                if (! quotedValue())
                    return false;
            }
        }

        // The name from start to here: one more of its quota, or of the others.
        bool countElement (size_t start) noexcept
        {
            const size_t length = p - start;
            for (size_t i = 0; i < limits.quotas.size(); ++i)
            {
                const auto& quota = limits.quotas[i];
                if (std::strlen (quota.name) == length && std::memcmp (s + start, quota.name, length) == 0)
                    return withinBound (++quotaCounts[i] <= quota.maxCount);
            }
            return withinBound (++otherElements <= limits.maxOtherElements);
        }

        bool countName (size_t start)
        {
            names.insert (std::string_view (reinterpret_cast<const char*> (s + start), p - start));
            return withinBound ((juce::int64) names.size() <= (juce::int64) limits.maxDistinctNames);
        }

        bool quotedValue() noexcept
        {
            const unsigned char quote = s[p++];
            while (p < n)
            {
                const unsigned char c = s[p];
                if (c == quote)
                {
                    ++p;
                    return true;
                }
                if (c == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            return false;
        }

        // Only references the framework resolves by itself, ending exactly at
        // their ';'. Any other name would be looked up in a document type (and
        // the framework reads such a name up to the next ';' anywhere, across
        // quotes and tags); a malformed number makes it skip characters.
        bool entity() noexcept
        {
            ++p;
            for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const size_t length = std::strlen (name);
                if (n - p >= length && matchesIgnoringCase (name, length))
                {
                    p += length;
                    return true;
                }
            }

            if (p >= n || s[p] != '#')
                return false;
            ++p;

            const bool hex = p < n && (s[p] == 'x' || s[p] == 'X');
            if (hex)
                ++p;

            const int maxDigits = hex ? 8 : 12;
            juce::int64 code = 0;
            int digits = 0;
            while (p < n && s[p] != ';')
            {
                const unsigned char c = s[p];
                if (hex ? ! isHexDigit (c) : ! (c >= '0' && c <= '9'))
                    return false;
                if (++digits > maxDigits)
                    return false;
                code = code * (hex ? 16 : 10) + (hex ? hexValue (c) : c - '0');
                ++p;
            }

            if (p >= n || digits == 0 || code < 1 || code > 0x10ffff)
                return false;
            ++p;
            return true;
        }

        bool matchesIgnoringCase (const char* name, size_t length) const noexcept
        {
            for (size_t i = 0; i < length; ++i)
            {
                const unsigned char c = s[p + i];
                const unsigned char lower = (c >= 'A' && c <= 'Z') ? (unsigned char) (c | 0x20) : c;
                if (lower != (unsigned char) name[i])
                    return false;
            }
            return true;
        }

        void skipName() noexcept
        {
            while (p < n && isNameChar (s[p]))
                ++p;
        }

        void skipSpace() noexcept
        {
            while (p < n && isSpace (s[p]))
                ++p;
        }

        const unsigned char* const s;
        const size_t n;
        const int maxDepth;
        const XmlLimits& limits;
        size_t p = 0;
        int depth = 0;
        std::vector<int> quotaCounts;
        int otherElements = 0;
        std::unordered_set<std::string_view> names;
        size_t textStart = 0;            // where the current run of text began
        bool textHasContent = false;     // it holds more than blanks and comments
        juce::int64 textBytes = 0;
        juce::int64 allAttributes = 0;
        bool pastABound = false;
    };

    //==========================================================================
    // Files, through one handle.

   #if JUCE_WINDOWS
    using StatRecord = struct _stat64;
    bool statHandle (int fd, StatRecord& st) noexcept  { return _fstat64 (fd, &st) == 0; }
    bool statPath (const juce::File& f, StatRecord& st) { return _wstat64 (f.getFullPathName().toWideCharPointer(), &st) == 0; }
    bool isRegular (const StatRecord& st) noexcept     { return (st.st_mode & _S_IFMT) == _S_IFREG; }
    void closeHandle (int fd) noexcept                 { _close (fd); }
    juce::int64 mtimeOf (const StatRecord& st) noexcept { return (juce::int64) st.st_mtime; }

    int openHandle (const juce::File& f)
    {
        int fd = -1;
        if (_wsopen_s (&fd, f.getFullPathName().toWideCharPointer(), _O_RDONLY | _O_BINARY | _O_NOINHERIT,
                       _SH_DENYNO, 0) != 0)
            return -1;
        return fd;
    }

    long long readHandle (int fd, void* dest, size_t bytes) noexcept
    {
        return _read (fd, dest, (unsigned int) juce::jmin (bytes, (size_t) INT_MAX));
    }

    bool seekHandle (int fd, juce::int64 position) noexcept
    {
        return _lseeki64 (fd, position, SEEK_SET) == position;
    }
   #else
    using StatRecord = struct stat;
    bool statHandle (int fd, StatRecord& st) noexcept  { return ::fstat (fd, &st) == 0; }
    bool statPath (const juce::File& f, StatRecord& st) { return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0; }
    bool isRegular (const StatRecord& st) noexcept     { return S_ISREG (st.st_mode); }
    void closeHandle (int fd) noexcept                 { ::close (fd); }

    juce::int64 mtimeOf (const StatRecord& st) noexcept
    {
       #if JUCE_MAC
        return (juce::int64) st.st_mtimespec.tv_sec * 1000000000 + st.st_mtimespec.tv_nsec;
       #else
        return (juce::int64) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
       #endif
    }

    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int openHandle (const juce::File& f)
    {
        int fd;
        do
            fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    long long readHandle (int fd, void* dest, size_t bytes) noexcept
    {
        for (;;)
        {
            const auto got = ::read (fd, dest, bytes);
            if (got >= 0 || errno != EINTR)
                return (long long) got;
        }
    }

    bool seekHandle (int fd, juce::int64 position) noexcept
    {
        return ::lseek (fd, (off_t) position, SEEK_SET) == (off_t) position;
    }
   #endif

    bool sameFile (const StatRecord& a, const StatRecord& b) noexcept
    {
       #if JUCE_WINDOWS
        // No file numbers there, and a handle's drive number reads 0.
        return a.st_size == b.st_size && mtimeOf (a) == mtimeOf (b);
       #else
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && mtimeOf (a) == mtimeOf (b);
       #endif
    }

    // One open handle of a regular file and what it was when opened.
    struct RegularHandle
    {
        int fd = -1;
        StatRecord opened {};
    };

    // Why a stat or an open of a path failed, from errno: a path that names
    // nothing, one that can never name a regular file (a loop of links), or a
    // file that is there but cannot be reached now.
    FileReadOutcome outcomeOfFailedAccess() noexcept
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return FileReadOutcome::missing;
       #ifdef ELOOP
        if (error == ELOOP)
            return FileReadOutcome::refused;
       #endif
        return FileReadOutcome::notRead;
    }

    FileReadOutcome openRegular (const juce::File& file, juce::int64 maxBytes, RegularHandle& handle,
                                 bool& overTheCap)
    {
        if (file == juce::File() || maxBytes < 0)
            return FileReadOutcome::missing;

        // A device is not even opened (opening some has effects of its own);
        // the handle's own check below is what counts, since the path may
        // change between the two.
        StatRecord st {};
        if (! statPath (file, st))
            return outcomeOfFailedAccess();
        if (! isRegular (st))
            return FileReadOutcome::refused;

        const int fd = openHandle (file);
        if (fd < 0)
            return outcomeOfFailedAccess();

        if (! statHandle (fd, handle.opened))
        {
            closeHandle (fd);
            return FileReadOutcome::notRead;
        }
        if (! isRegular (handle.opened) || (juce::int64) handle.opened.st_size > maxBytes)
        {
            overTheCap = isRegular (handle.opened);
            closeHandle (fd);
            return FileReadOutcome::refused;
        }

       #if ! JUCE_WINDOWS
        // A regular file never blocks, but reads that might should, not fail.
        const int flags = ::fcntl (fd, F_GETFL);
        if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        {
            closeHandle (fd);
            return FileReadOutcome::notRead;
        }
       #endif

        handle.fd = fd;
        return FileReadOutcome::read;
    }

    class RegularFileStream final : public juce::InputStream
    {
    public:
        RegularFileStream (int fileHandle, juce::int64 sizeWhenOpened) noexcept
            : fd (fileHandle), length (sizeWhenOpened) {}

        ~RegularFileStream() override { closeHandle (fd); }

        juce::int64 getTotalLength() override { return length; }
        juce::int64 getPosition() override  { return position; }
        bool isExhausted() override          { return atEnd; }

        int read (void* dest, int bytes) override
        {
            if (bytes <= 0)
                return 0;
            const auto got = readHandle (fd, dest, (size_t) bytes);
            if (got <= 0)
            {
                atEnd = true;
                return 0;
            }
            position += got;
            return (int) got;
        }

        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition < 0 || ! seekHandle (fd, newPosition))
                return false;
            position = newPosition;
            atEnd = false;
            return true;
        }

    private:
        const int fd;
        const juce::int64 length;
        juce::int64 position = 0;
        bool atEnd = false;
    };

    std::function<void()>& afterReadHook()
    {
        static std::function<void()> hook;
        return hook;
    }

    constexpr size_t readChunkBytes = 1 << 16;
    // The default bounds, nested at most maxDepth deep.
    XmlLimits depthOnly (int maxDepth)
    {
        XmlLimits limits;
        limits.maxDepth = maxDepth;
        return limits;
    }

} // namespace

bool isSafeXmlText (const char* text, size_t numBytes, int maxDepth)
{
    return isSafeXmlText (text, numBytes, depthOnly (maxDepth));
}

bool isSafeXmlText (const char* text, size_t numBytes, const XmlLimits& limits)
{
    return scanXmlText (text, numBytes, limits) == XmlScan::safe;
}

XmlScan scanXmlText (const char* text, size_t numBytes, const XmlLimits& limits)
{
    if (text == nullptr)
        return XmlScan::unsafe;
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    if (! isCleanUtf8 (bytes, numBytes))
        return XmlScan::unsafe;

    Scanner scanner (bytes, numBytes, limits);
    if (scanner.scan())
        return XmlScan::safe;
    return scanner.wentPastABound() ? XmlScan::overBounds : XmlScan::unsafe;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    RegularHandle handle;
    bool overTheCap = false;
    if (openRegular (file, maxBytes, handle, overTheCap) != FileReadOutcome::read)
        return {};
    return std::make_unique<RegularFileStream> (handle.fd, (juce::int64) handle.opened.st_size);
}

bool isRegularFile (const juce::File& file)
{
    StatRecord st {};
    return file != juce::File() && statPath (file, st) && isRegular (st);
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    bool changed = false;
    return readRegularFile (file, maxBytes, out, changed);
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, bool& changedWhileRead)
{
    return readRegularFileOutcome (file, maxBytes, out, changedWhileRead) == FileReadOutcome::read;
}

FileReadOutcome readRegularFileOutcome (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out,
                                        bool& changedWhileRead)
{
    bool overTheCap = false;
    return readRegularFileOutcome (file, maxBytes, out, changedWhileRead, overTheCap);
}

FileReadOutcome readRegularFileOutcome (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out,
                                        bool& changedWhileRead, bool& overTheCap)
{
    out.reset();
    changedWhileRead = false;
    overTheCap = false;

    RegularHandle handle;
    if (const auto opened = openRegular (file, maxBytes, handle, overTheCap); opened != FileReadOutcome::read)
        return opened;

    // Room for the size seen at opening and one byte more, which shows
    // whether the file has grown since; it grows further only up to the cap.
    const auto limit = (size_t) maxBytes + 1;
    auto capacity = juce::jmin ((size_t) handle.opened.st_size + 1, limit);
    juce::MemoryBlock bytes (capacity);
    size_t total = 0;
    bool ok = true;

    while (total < limit)
    {
        if (total == capacity)
        {
            capacity = juce::jmin (limit, juce::jmax (capacity + readChunkBytes, capacity + capacity / 2));
            bytes.setSize (capacity);
        }

        const auto got = readHandle (handle.fd, static_cast<char*> (bytes.getData()) + total,
                                     juce::jmin (capacity - total, (size_t) INT_MAX));
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        total += (size_t) got;
    }

    if (auto& hook = afterReadHook())
        hook();

    StatRecord afterRead {}, pathNow {};
    changedWhileRead = ! statHandle (handle.fd, afterRead) || ! sameFile (handle.opened, afterRead)
                    || ! statPath (file, pathNow) || ! sameFile (handle.opened, pathNow)
                    || total != (size_t) handle.opened.st_size;
    closeHandle (handle.fd);

    if (! ok)
        return FileReadOutcome::notRead;
    if (total > (size_t) maxBytes)
    {
        overTheCap = true;
        return FileReadOutcome::refused;
    }

    bytes.setSize (total);
    out.swapWith (bytes);
    return FileReadOutcome::read;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes, int maxDepth)
{
    return parseUntrustedXml (data, numBytes, depthOnly (maxDepth));
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes, const XmlLimits& limits)
{
    XmlScan scan;
    return parseUntrustedXml (data, numBytes, limits, scan);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes, const XmlLimits& limits,
                                                     XmlScan& scan)
{
    scan = XmlScan::unsafe;
    if (data == nullptr)
        return {};

    const auto* text = static_cast<const char*> (data);
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, numBytes)))
        numBytes = (size_t) (nul - text);

    if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    if (numBytes == 0 || numBytes > (size_t) INT_MAX)
        return {};
    scan = scanXmlText (text, numBytes, limits);
    if (scan != XmlScan::safe)
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) numBytes));
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, int maxDepth)
{
    return parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth);
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    return readUntrustedXmlFile (file, maxBytes, depthOnly (maxDepth));
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, juce::int64 maxBytes, const XmlLimits& limits)
{
    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxBytes, bytes))
        return {};
    return parseUntrustedXml (bytes.getData(), bytes.getSize(), limits);
}

void setAfterReadHookForTesting (std::function<void()> hook)
{
    afterReadHook() = std::move (hook);
}

} // namespace ovn
