#include "Release.h"

#include "MakerSite.h"
#include "StrictJson.h"

namespace ovn::updates
{
namespace
{
    constexpr int maxVersionLength = 20;
    constexpr int maxLinkLength = 500;

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    bool isPlainVersion (const juce::String& v)
    {
        return v.isNotEmpty() && v.length() <= maxVersionLength
            && v.containsOnly ("0123456789.") && v.containsChar ('.');
    }

    bool isHostName (const juce::String& host)
    {
        return host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
            && host.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    }

    // An https address with a real host and nothing a browser or a shell
    // could read differently: printable ASCII only, no quotes, angle brackets
    // or backslashes, no user name before the host, a numeric port if any.
    bool isSafeLink (const juce::String& link)
    {
        if (link.length() > maxLinkLength || ! link.startsWithIgnoreCase ("https://"))
            return false;

        for (auto p = link.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\')
                return false;
        }

        const auto rest = link.substring (8);
        const int authorityEnd = [&rest]
        {
            const int end = rest.indexOfAnyOf ("/?#");
            return end < 0 ? rest.length() : end;
        }();
        const auto authority = rest.substring (0, authorityEnd);

        if (authority.containsChar ('@'))
            return false;

        const int colon = authority.indexOfChar (':');
        if (colon < 0)
            return isHostName (authority);

        const auto port = authority.substring (colon + 1);
        return isHostName (authority.substring (0, colon))
            && port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789");
    }

    // The leading digits of a version part, without leading zeros.
    juce::String partDigits (const juce::String& part)
    {
        int end = 0;
        while (end < part.length() && isDigit (part[end]))
            ++end;

        int start = 0;
        while (start < end && part[start] == '0')
            ++start;

        return part.substring (start, end);
    }

    int compareDigits (const juce::String& x, const juce::String& y)
    {
        if (x.length() != y.length())
            return x.length() < y.length() ? -1 : 1;

        const int order = x.compare (y);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
}

bool Release::isNewerThan (const juce::String& current, const juce::String& skipped) const
{
    return version.isNotEmpty() && compareVersions (version, current) > 0 && version != skipped;
}

juce::String Release::downloadLink (System system) const
{
    const auto& installer = system == System::windows ? windows
                          : system == System::mac     ? mac
                                                      : juce::String();
    if (installer.isNotEmpty())
        return installer;
    if (page.isNotEmpty())
        return page;
    return makerHomePage();
}

std::optional<Release> readAnswer (const juce::String& body, const juce::String& productKey)
{
    // Only strict JSON reaches the parser: on it, the parser's reading of
    // strings and brackets is exactly the check's, so no answer can lead it
    // deeper than the check allows. The maker's site answers strict JSON.
    if (productKey.isEmpty() || ! isStrictJson (body, maxAnswerNesting))
        return std::nullopt;

    // The framework counts an array as an object too; a JSON object is
    // what it reads into a dynamic object.
    juce::var parsed;
    if (juce::JSON::parse (body, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return std::nullopt;

    const auto node = parsed.getProperty (juce::Identifier (productKey), {});
    if (node.getDynamicObject() == nullptr)
        return Release();

    const auto field = [&node] (const char* name) { return node.getProperty (name, {}).toString(); };
    return isSafeRelease ({ field ("version"), field ("page"), field ("mac"), field ("windows") });
}

Release parseRelease (const juce::String& body, const juce::String& productKey)
{
    return readAnswer (body, productKey).value_or (Release());
}

Release isSafeRelease (const Release& release)
{
    const auto link = [] (const juce::String& l)
    {
        const auto trimmed = l.trim();
        return isSafeLink (trimmed) ? trimmed : juce::String();
    };

    const auto version = release.version.trim();
    return { isPlainVersion (version) ? version : juce::String(),
             link (release.page), link (release.mac), link (release.windows) };
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", "");

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
        if (const int order = compareDigits (partDigits (partsA[i]), partDigits (partsB[i])); order != 0)
            return order;

    return 0;
}

juce::String currentVersion()
{
   #ifdef JucePlugin_VersionString
    const juce::String version (JucePlugin_VersionString);
   #else
    const juce::String version;
   #endif
    return isPlainVersion (version) ? version : juce::String ("0.0.0");
}

} // namespace ovn::updates
