#pragma once

// The one way in for XML that comes from outside the program: patch files,
// host states, the settings and favourites files, file metadata. The
// framework's parser recurses once per nested element and expands entities
// that refer to themselves, so a small crafted text exhausts the stack; and
// reading a path that is a FIFO or a device blocks forever or never ends.
// Here the bytes come from one open handle of a regular file of bounded size
// (or from memory the caller already holds), are scanned, and only then
// parsed, from a string, never from a file.

#include <juce_core/juce_core.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace ovn
{

// What a text may hold beyond being safe to parse. The framework's parser
// keeps every attribute name in one sorted pool (a value tree adds its
// element names), where each new name that sorts first moves all the others,
// so distinct names cost their square; a value tree looks each attribute up
// among its element's others as it is added, so attributes per element cost
// theirs. Both bounds lie far above anything the program writes (a test
// measures that). The parser also makes an element of every CDATA section,
// even an empty one, and of every run of text inside an element that holds
// more than blanks, and it collects the characters of such a run one by one
// before it copies them: each costs far more than the bytes it takes, and
// the program writes none.
struct XmlLimits
{
    static constexpr int defaultAttributesPerElement = 512;
    static constexpr int defaultDistinctNames = 4096;

    // At most maxCount elements named exactly name, at any depth.
    struct ElementQuota
    {
        const char* name;
        int maxCount;
    };

    int maxDepth = 8;
    int maxAttributesPerElement = defaultAttributesPerElement;
    int maxDistinctNames = defaultDistinctNames;     // element and attribute names together
    std::vector<ElementQuota> quotas;

    // Elements named by no quota, the root included, and the text elements
    // the parser makes (each CDATA section and each run of text).
    int maxOtherElements = INT_MAX;

    // The bytes of all those text elements together, as they stand in the
    // text (a run counted from the markup before it to the markup after it).
    juce::int64 maxTextBytes = std::numeric_limits<juce::int64>::max();

    // The attributes of all elements together: each is a node of the parser
    // and a property of a value tree, which costs many times its bytes.
    juce::int64 maxAttributes = std::numeric_limits<juce::int64>::max();
};

// True when the framework's parser can read these bytes without deep
// recursion and without declarations: valid UTF-8 without NUL bytes, no
// DOCTYPE, ENTITY or other "<!" declaration, no entity reference but the five
// named ones and numeric character references, elements nested at most
// maxDepth deep, no closing tag at depth 0, and nothing left open at the end.
// Quoted attribute values (single or double quotes), comments, CDATA
// sections and processing instructions are read exactly where the framework
// reads them, so markup hidden in one of them is not markup and markup cannot
// hide from the scan in one. Anything the scan does not fully understand
// (a comment inside a tag, an unquoted value, "< name") is refused. The
// default bounds of XmlLimits on names and attributes apply.
bool isSafeXmlText (const char* text, size_t numBytes, int maxDepth);

// The same, and within every bound of limits; counted as the scan goes, so a
// text over a bound is refused before any tree is built.
bool isSafeXmlText (const char* text, size_t numBytes, const XmlLimits& limits);

// What the scan made of a text.
enum class XmlScan
{
    safe,         // isSafeXmlText holds
    unsafe,       // something the parser must not see, or that the scan does not fully understand
    overBounds    // safe as far as the scan went, where it passed a bound of its limits (not the depth)
};

XmlScan scanXmlText (const char* text, size_t numBytes, const XmlLimits& limits);

// Opens the path once without blocking (a FIFO is not waited on), and checks
// through that same handle that it is a regular file of at most maxBytes; the
// stream then reads through that handle. Symbolic links to regular files are
// followed; anything else (folder, FIFO, device, socket, a link to one) gives
// nullptr, as does a missing or unreadable file.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes);

// Whether the path names a regular file (or a link to one): what may be
// listed as a user's file. Anything else may block or never end when read.
bool isRegularFile (const juce::File& file);

// What a read of a file gave. A file that could not be opened or read is
// not a bad file: the same file may read well a moment later (a process out
// of file handles, an I/O error, a file another program holds locked), so a
// caller must not treat it as broken, move it or replace it.
enum class FileReadOutcome
{
    read,       // the whole file is in out
    missing,    // nothing at the path
    refused,    // no regular file (folder, FIFO, device, socket, a link to one), or larger than the cap
    notRead     // a regular file that could not be opened or read to its end
};

// The whole of a regular file of at most maxBytes, read through one handle.
// A file that grows past maxBytes while it is read is refused after at most
// maxBytes + 1 bytes. False (and out emptied) when the file is refused or a
// read fails.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);

// The same, and tells whether the file changed while it was read: its size or
// time of change moved, or the path now names another file (a writer renamed
// a new file over it). What was read is then one moment's content, maybe cut
// short by a writer that rewrites the file in place: read again.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, bool& changedWhileRead);

// The same, and says why nothing was read (out is then empty).
FileReadOutcome readRegularFileOutcome (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out,
                                        bool& changedWhileRead);

// The same, and tells whether a refused file is a regular file larger than
// the cap (or grown past it while it was read).
FileReadOutcome readRegularFileOutcome (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out,
                                        bool& changedWhileRead, bool& overTheCap);

// Parses bytes from outside: the text ends at its first NUL byte, as the
// framework's strings end, a leading UTF-8 byte order mark is skipped, and
// the rest must pass isSafeXmlText with maxDepth before the framework's
// parser reads it (from a string, so no SYSTEM reference is ever opened).
// nullptr when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* bytes, size_t numBytes, int maxDepth);

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, int maxDepth);

// The same within limits (the overloads above apply the default bounds).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* bytes, size_t numBytes, const XmlLimits& limits);

// The same, and tells what the scan made of the text (unsafe also when there
// was no text to scan). A safe text may still not parse.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* bytes, size_t numBytes, const XmlLimits& limits,
                                                     XmlScan& scan);

// A regular file of at most maxBytes, read through one handle and parsed as
// above; nullptr when it is missing, refused or does not parse.
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, juce::int64 maxBytes, int maxDepth);
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, juce::int64 maxBytes, const XmlLimits& limits);

// Tests only: called after every readRegularFile has read its bytes and
// before it looks whether the file changed meanwhile, so a test can change
// the file at exactly that moment. nullptr (the default) calls nothing.
void setAfterReadHookForTesting (std::function<void()> hook);

} // namespace ovn
