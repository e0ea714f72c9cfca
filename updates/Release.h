#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ovn::updates
{

// The newest release as the maker's site describes it. An empty field stands
// for no value.
struct Release
{
    juce::String version;   // digits and dots
    juce::String page;      // what is new
    juce::String mac;       // macOS download
    juce::String windows;   // Windows download

    enum class System { windows, mac, other };

    // The system this program was built for, and so runs on.
    static constexpr System thisSystem()
    {
       #if JUCE_WINDOWS
        return System::windows;
       #elif JUCE_MAC
        return System::mac;
       #else
        return System::other;
       #endif
    }

    // True when this release is newer than current and not the skipped one.
    bool isNewerThan (const juce::String& current, const juce::String& skipped) const;

    // What DOWNLOAD opens on system: its installer (the Windows one on
    // Windows, the macOS one on macOS), else the release page, else the
    // maker's home page. Other systems have no installer, only the page.
    juce::String downloadLink (System system = thisSystem()) const;
};

// How deep arrays and objects may nest in an answer; a real one needs two.
// The framework's JSON parser recurses once per level, so a body of nothing
// but brackets must not reach it and exhaust the thread's stack.
inline constexpr int maxAnswerNesting = 32;

// What an answer of the maker's site says: nothing when the body is not a
// JSON object (a captive portal's page, bytes compressed unasked, text the
// strict check refuses, or nesting deeper than any real answer would), which
// makes the check a failed one; otherwise the release under productKey,
// cleaned, or an empty release when the object holds none.
std::optional<Release> readAnswer (const juce::String& body, const juce::String& productKey);

// The release that readAnswer finds, or an empty one.
Release parseRelease (const juce::String& body, const juce::String& productKey);

// A copy with every field that could mislead the user emptied: a version that
// is not plain digits and dots, a link that is not a well-formed https address
// of printable ASCII.
Release isSafeRelease (const Release& release);

// -1, 0 or 1 as a is older than, equal to or newer than b, part by part;
// missing or non-numeric parts count as 0, and parts of any length compare
// by their digits.
int compareVersions (const juce::String& a, const juce::String& b);

// The program's own version, as the plug-in reports it.
juce::String currentVersion();

} // namespace ovn::updates
