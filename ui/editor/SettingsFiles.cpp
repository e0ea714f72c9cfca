#include "SettingsFiles.h"

#include "engine/AppFolders.h"
#include "engine/UnreadableFiles.h"
#include "engine/UserFileWrite.h"
#include "engine/XmlGate.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovn
{
namespace
{
    constexpr const char* favouritesTag = "ORVANE_FAVORITES";
    constexpr const char* favouriteTag = "FAVORITE";
    constexpr const char* presetAttribute = "preset";
    constexpr const char* settingsTag = "ORVANE_SETTINGS";

    // The settings hold seven short texts (versions, https links of at most
    // 500 characters); the cap leaves room for keys a later version adds.
    constexpr juce::int64 settingsMaxBytes = 64 * 1024;

    // A favourite is a category and a name, each a file name; a user may star
    // every patch of a large library. About a million typical favourites, or
    // forty thousand of the longest names.
    constexpr juce::int64 favouritesMaxBytes = 64 * 1024 * 1024;

    // Both are two elements deep at most; a foreign root may nest a little.
    constexpr int smallFileXmlDepth = 8;

    // A settings file is too small to cost much, whatever it holds.
    XmlLimits settingsLimits()
    {
        XmlLimits limits;
        limits.maxDepth = smallFileXmlDepth;
        return limits;
    }

    // A favourites file may hold as many favourites as fit in its cap, and
    // little else: an empty element, a CDATA section or a run of text costs
    // the parser as much as a favourite in a few bytes, so a file of such
    // junk would cost gigabytes within the cap. Within these bounds no file
    // costs more than one the program itself writes.
    XmlLimits favouritesLimits()
    {
        constexpr int shortestFavourite = 23;   // <FAVORITE preset="c/"/>
        constexpr int mostFavourites = (int) (favouritesMaxBytes / shortestFavourite);

        XmlLimits limits;
        limits.maxDepth = smallFileXmlDepth;
        limits.quotas = { { favouriteTag, mostFavourites } };
        limits.maxOtherElements = 1024;
        limits.maxTextBytes = 1 << 20;
        limits.maxAttributes = mostFavourites + XmlLimits::defaultAttributesPerElement;
        return limits;
    }

    // Another program instance rewrites a file by renaming a new one over it,
    // which a read through one handle never sees half done; a writer that
    // rewrites in place can. What changed while it was read is read again, a
    // few times, before it counts as unreadable.
    constexpr int readAttempts = 5;
    constexpr int retryPauseMs = 10;

    // foreign: it parsed, but its root is not the tag we write. unreadable:
    // read to its end and no XML we can take, or no regular file of bounded
    // size. notRead: a file that could not be opened or read now (no free
    // file handles, an I/O error), which says nothing about its content.
    enum class FileState { missing, parsed, foreign, unreadable, notRead };

    struct XmlFileRead
    {
        FileState state = FileState::missing;
        std::unique_ptr<juce::XmlElement> root;   // also for a foreign file
        std::string text;                         // what was read of an unreadable file
    };

    // A file in place that is no regular file of bounded size (a FIFO, a
    // device, something huge) is unreadable, and is never waited on or read.
    // A folder in its place is left to the write, which fails.
    XmlFileRead readXmlFile (const juce::File& file, const char* rootTag, juce::int64 maxBytes, const XmlLimits& limits)
    {
        if (file == juce::File() || file.isDirectory())
            return {};

        for (int attempt = 1;; ++attempt)
        {
            juce::MemoryBlock bytes;
            bool changed = false;
            const auto outcome = readRegularFileOutcome (file, maxBytes, bytes, changed);
            if (outcome == FileReadOutcome::missing)
                return {};
            if (outcome == FileReadOutcome::notRead)
                return { FileState::notRead, nullptr, {} };

            const bool read = outcome == FileReadOutcome::read;
            auto root = read ? parseUntrustedXml (bytes.getData(), bytes.getSize(), limits) : nullptr;
            if (root != nullptr)
            {
                const auto state = root->getTagName().equalsIgnoreCase (rootTag) ? FileState::parsed : FileState::foreign;
                return { state, std::move (root), {} };
            }

            if (! changed || attempt >= readAttempts)
                return { FileState::unreadable, nullptr, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) };

            juce::Thread::sleep (retryPauseMs * attempt);
        }
    }

    bool isXmlSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    std::string asciiLowerCase (std::string text)
    {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return text;
    }

    // The framework's parser does the unescaping, so entities read back exactly
    // as a healthy file would give them.
    bool unescapeAttribute (const std::string& quotedValue, juce::String& value)
    {
        const auto snippet = "<a v=" + quotedValue + "/>";
        const auto element = parseUntrustedXml (snippet.data(), snippet.size(), 1);
        if (element == nullptr)
            return false;

        value = element->getStringAttribute ("v");
        return true;
    }

    // Reads name="value" pairs of one start tag from pos on, stopping at the
    // tag's end or at the first thing that is not a complete attribute (a file
    // cut off inside a value gives no half value), and after as many as the
    // XML gate lets an element hold: each is looked up among those found. Of
    // a name given twice the first value counts, as when the file parses.
    juce::StringPairArray recoverAttributes (const std::string& text, size_t pos)
    {
        juce::StringPairArray found (false);
        const auto skipSpace = [&] { while (pos < text.size() && isXmlSpace (text[pos])) ++pos; };

        for (int read = 0; read < XmlLimits::defaultAttributesPerElement; ++read)
        {
            skipSpace();
            if (pos >= text.size() || text[pos] == '>' || text[pos] == '/')
                break;

            const auto nameStart = pos;
            while (pos < text.size() && ! isXmlSpace (text[pos]) && text[pos] != '=' && text[pos] != '>' && text[pos] != '/')
                ++pos;
            const auto name = juce::String::fromUTF8 (text.substr (nameStart, pos - nameStart).c_str());

            skipSpace();
            if (pos >= text.size() || text[pos] != '=')
                break;
            ++pos;
            skipSpace();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                break;

            const auto close = text.find (text[pos], pos + 1);
            if (close == std::string::npos)
                break;

            juce::String value;
            if (! juce::XmlElement::isValidXmlName (name)
                || ! unescapeAttribute (text.substr (pos, close - pos + 1), value))
                break;

            if (! found.containsKey (name))
                found.set (name, value);
            pos = close + 1;
        }

        return found;
    }

    // Start positions of the attribute lists of every start tag named tag.
    std::vector<size_t> findStartTags (const std::string& text, const std::string& tag)
    {
        std::vector<size_t> starts;
        const auto lower = asciiLowerCase (text);
        const auto needle = "<" + asciiLowerCase (tag);

        for (auto at = lower.find (needle); at != std::string::npos; at = lower.find (needle, at + 1))
        {
            const auto after = at + needle.size();
            if (after >= lower.size() || isXmlSpace (lower[after]) || lower[after] == '/' || lower[after] == '>')
                starts.push_back (after);
        }

        return starts;
    }

    // Writes root over file. An old file in a state we could not fully read is
    // kept aside, never overwritten, and only once its replacement is whole on
    // the disk: a write that fails (a full disk) leaves it in its place, where
    // the next read recovers what it can as before. A file that could not be
    // read at all is left as it is, and so is the change: what it holds is
    // unknown, so no new content can be built on it. A failed write simply
    // loses the change. Through a symbolic link to a regular file, that file
    // is kept aside and written; a link to anything else is itself kept aside.
    bool rewriteXmlFile (const juce::File& file, FileState oldState, const juce::XmlElement& root)
    {
        if (oldState == FileState::notRead)
            return false;

        file.getParentDirectory().createDirectory();
        const auto target = fileBehindLinks (file);
        if (target == juce::File())
            return false;

        const bool keepOld = oldState == FileState::foreign || oldState == FileState::unreadable;
        return replaceFileWithXml (target, root, keepOld ? unreadableFileAside (target) : juce::File());
    }

    //==========================================================================
    // Keys in file order, each once; linear however many there are.
    struct Favourites
    {
        juce::StringArray keys;
        std::unordered_set<juce::String> seen;
        FileState state = FileState::missing;

        void add (const juce::String& key)
        {
            if (seen.insert (key).second)
                keys.add (key);
        }
    };

    Favourites readFavourites (const juce::File& file)
    {
        Favourites favourites;
        const auto read = readXmlFile (file, favouritesTag, favouritesMaxBytes, favouritesLimits());
        favourites.state = read.state;

        // Another root's "FAVORITE" children still count; the rest of such a
        // file is kept aside when it is rewritten.
        if (read.root != nullptr)
        {
            for (const auto* child : read.root->getChildIterator())
                if (child->getTagName().equalsIgnoreCase (favouriteTag))
                    favourites.add (child->getStringAttribute (presetAttribute));
        }
        else if (read.state == FileState::unreadable)
        {
            for (const auto start : findStartTags (read.text, favouriteTag))
            {
                const auto attributes = recoverAttributes (read.text, start);
                if (attributes.containsKey (presetAttribute))
                    favourites.add (attributes[presetAttribute]);
            }
        }

        return favourites;
    }

    //==========================================================================
    // A foreign file's content is not ours: it reads as no settings at all.
    struct Settings
    {
        FileState state = FileState::missing;
        std::unique_ptr<juce::XmlElement> root = std::make_unique<juce::XmlElement> (settingsTag);
    };

    Settings readSettings (const juce::File& file)
    {
        Settings settings;
        auto read = readXmlFile (file, settingsTag, settingsMaxBytes, settingsLimits());
        settings.state = read.state;

        if (read.state == FileState::parsed)
        {
            settings.root = std::move (read.root);
        }
        else if (read.state == FileState::unreadable)
        {
            const auto starts = findStartTags (read.text, settingsTag);
            if (! starts.empty())
            {
                const auto attributes = recoverAttributes (read.text, starts.front());
                for (int i = 0; i < attributes.size(); ++i)
                    settings.root->setAttribute (attributes.getAllKeys()[i], attributes.getAllValues()[i]);
            }
        }

        return settings;
    }
}

//==============================================================================
juce::File favouritesFile()
{
    const auto patches = patchFolder();
    if (patches == juce::File())
        return {};

    return patches.getParentDirectory().getChildFile ("Favorites.xml");
}

juce::String favouriteKey (const juce::String& category, const juce::String& name)
{
    return category + "/" + name;
}

juce::StringArray loadFavourites()
{
    return readFavourites (favouritesFile()).keys;
}

bool isFavourite (const juce::String& category, const juce::String& name)
{
    if (category.isEmpty())
        return false;

    return loadFavourites().contains (favouriteKey (category, name));
}

bool toggleFavourite (const juce::String& category, const juce::String& name)
{
    if (category.isEmpty())
        return false;

    const auto file = favouritesFile();
    if (file == juce::File())
        return false;

    auto favourites = readFavourites (file);
    const auto key = favouriteKey (category, name);
    const bool wasFavourite = favourites.seen.count (key) > 0;

    if (wasFavourite)
        favourites.keys.removeString (key);
    else
        favourites.keys.add (key);

    // Built from the end: each child goes in front, where the framework's
    // list takes it at once (appending walks the whole list every time).
    juce::XmlElement root (favouritesTag);
    for (int i = favourites.keys.size(); --i >= 0;)
    {
        auto* child = new juce::XmlElement (favouriteTag);
        child->setAttribute (presetAttribute, favourites.keys[i]);
        root.prependChildElement (child);
    }

    // The star must show what the file holds: a lost write changed nothing.
    return rewriteXmlFile (file, favourites.state, root) ? ! wasFavourite : wasFavourite;
}

//==============================================================================
juce::File settingsFile()
{
    const auto app = applicationFolder();
    if (app == juce::File())
        return {};

    return app.getChildFile ("Settings.xml");
}

juce::String getSetting (const juce::String& key, const juce::String& defaultValue)
{
    return getSettings ({ { key, defaultValue } })[0];
}

juce::StringArray getSettings (const SettingPairs& keysAndDefaults)
{
    const auto settings = readSettings (settingsFile());
    juce::StringArray values;

    for (const auto& [key, defaultValue] : keysAndDefaults)
    {
        if (settings.root->hasAttribute (key))
            values.add (settings.root->getStringAttribute (key));
        else if (key == settingKeys::autoUpdateCheck
                 && (settings.state == FileState::unreadable || settings.state == FileState::notRead))
            values.add ("0");
        else
            values.add (defaultValue);
    }

    return values;
}

void setSettings (const SettingPairs& pairs)
{
    const auto file = settingsFile();
    if (file == juce::File())
        return;

    auto settings = readSettings (file);

    // A rewritten broken file must not turn automatic checking back on when
    // its choice could not be recovered.
    if (settings.state == FileState::unreadable && ! settings.root->hasAttribute (settingKeys::autoUpdateCheck))
        settings.root->setAttribute (settingKeys::autoUpdateCheck, "0");

    for (const auto& [key, value] : pairs)
        settings.root->setAttribute (key, value);

    rewriteXmlFile (file, settings.state, *settings.root);
}

} // namespace ovn
