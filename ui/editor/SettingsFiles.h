#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The two small XML files that hold what belongs to the user rather than to a
// patch or a plug-in instance: the starred patches and the update settings.
// Both are shared by the standalone program and every plug-in instance, so
// they are read from disk on every call and rewritten whole on every change
// (the last writer wins). Message thread only; no locks.
//
// A file that was read but holds no XML we can take, or whose root is not
// ours, is never overwritten: a change starts from whatever could be
// recovered from it, and once the new file is whole on the disk the old one
// is kept beside it ("... (unreadable).xml"); a change that cannot be written
// leaves the old file in its place.
// Only a regular file of bounded size is read (a FIFO or a device in its place
// is unreadable, never waited on), through one handle, and a file that another
// instance changed while it was read is read again rather than called
// unreadable. A file that cannot be opened or read at the moment (no free file
// handles, an I/O error) is not a broken file: it is left untouched, and the
// change that needed it is not made. Every write goes through a temporary file
// that replaces the old one only when whole; a file that is a symbolic link
// stays one, and the file it leads to is rewritten.
namespace ovn
{

// "Favorites.xml" beside the patch folder (asking creates the patch folder);
// an empty File when there is no application folder.
juce::File favouritesFile();

// The key a patch is starred under: its category, "/", and its name.
juce::String favouriteKey (const juce::String& category, const juce::String& name);

// The starred keys in file order, without duplicates.
juce::StringArray loadFavourites();

// Stars or unstars a patch; true when it is a favourite afterwards. Built-in
// patches (empty category) cannot be starred. A change that cannot be stored
// (the file cannot be written, or is there but cannot be read) is not made,
// and the result says what the file still holds as far as it is known.
bool toggleFavourite (const juce::String& category, const juce::String& name);

bool isFavourite (const juce::String& category, const juce::String& name);

// "Settings.xml" in the application folder (creates nothing); an empty File
// when there is no application folder.
juce::File settingsFile();

// Setting keys, all stored as text attributes of the settings file's root.
namespace settingKeys
{
    inline constexpr const char* autoUpdateCheck = "autoUpdateCheck";
    inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";
    inline constexpr const char* latestVersion   = "latestVersion";
    inline constexpr const char* latestPage      = "latestPage";
    inline constexpr const char* latestMac       = "latestMac";
    inline constexpr const char* latestWindows   = "latestWindows";
    inline constexpr const char* skippedVersion  = "skippedVersion";
}

// The stored value of key, or defaultValue. While the file exists but cannot
// be read, values recovered from its text are used; "autoUpdateCheck" reads
// "0" unless it was recovered, so a refusal is not forgotten because the file
// broke, or could not be opened for a moment.
juce::String getSetting (const juce::String& key, const juce::String& defaultValue);

using SettingPairs = std::vector<std::pair<juce::String, juce::String>>;

// The values of several (key, default) pairs, in order, each as getSetting
// gives it but from one read of the file: values stored together are read
// together even while another instance rewrites the file.
juce::StringArray getSettings (const SettingPairs& keysAndDefaults);

// Stores all pairs in one write. Existing keys keep their place; new ones are
// appended. When nothing can be written, or the file is there but cannot be
// read, the change is lost and the old file (or none) stays.
void setSettings (const SettingPairs& pairs);

} // namespace ovn
