#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovn
{

// One patch of the library as the preset bar lists it.
struct PatchEntry
{
    juce::String category;   // the folder's name, or "My Patches" for the patch folder itself
    juce::String name;       // the file name without its extension
    juce::File file;
};

// The factory categories, listed first and in this order: Bass, Leads, Pads, Keys, Sequences.
const juce::StringArray& factoryCategoryOrder();

// Appends the patch files lying directly in folder, sorted by name without
// regard to case: every regular file (or link to one) whose name ends in
// ".ovnpatch", hidden ones included. A FIFO or a device of that name is no
// patch. (The program's own temporary files end otherwise; those that an
// interrupted write left in folder more than a day ago are removed.)
void findPatchFiles (std::vector<PatchEntry>& list, const juce::File& folder, const juce::String& category);

// The whole library, read from disk on every call: the factory categories,
// then the other sub-folders (but backups of replaced factory patches), then
// the files in the patch folder itself as "My Patches". Empty when there is
// no patch folder.
std::vector<PatchEntry> scanPatchLibrary();

// The last entry with exactly this category and name, or -1.
int findPatchEntry (const std::vector<PatchEntry>& list, const juce::String& category, const juce::String& name);

// The entry one step from current in direction (-1 or +1), wrapping at both
// ends. With no current entry (-1) stepping back gives the last entry and
// stepping on the first. -1 when the list is empty.
int steppedPatchIndex (int current, int direction, int count);

// A patch name or category made safe to be one file or folder name directly
// inside its parent: the characters no file name may hold are dropped, and
// names that would leave the folder or hide the file ("..", ".x", "") give
// an empty result.
juce::String legalPatchFileName (const juce::String& text);

//==============================================================================
// The factory patches built into the program, installed once per factory
// version without losing a patch the user changed.

constexpr int kFactoryPatchVersion = 3;

// The marker that records an install of version v, directly in the patch folder.
juce::File factoryMarkerFile (const juce::File& patchFolder, int version);

// Where an install that replaces a patch of older version v keeps the user's file.
juce::File factoryBackupFolder (const juce::File& patchFolder, int version);

// The bytes of one embedded factory patch; none when the program lacks it.
struct FactoryResource
{
    const void* data = nullptr;
    size_t size = 0;
};

// The factory patches in install order: category, then name.
struct FactoryPatchName
{
    const char* category;
    const char* name;
};
const std::vector<FactoryPatchName>& factoryPatchNames();

// The name a patch is embedded under: blanks become underscores, then "_ovnpatch".
juce::String factoryResourceName (const juce::String& patchName);

// The embedded factory patches in install order, one per entry above.
std::vector<FactoryResource> embeddedFactoryPatches();

enum class FactoryInstall
{
    alreadyInstalled,   // the current marker exists: nothing was done
    installed,          // every patch is in place and the marker is written
    partlyInstalled,    // the marker is written, but a patch was unusable, or something of the user's stands in its way for good and stays
    incomplete,         // a patch could not be put in place now (a full disk, no file handles), or the marker could not be
                        // written: no marker, so the next editor installs what is missing
    busy,               // another process is installing into the same folder: nothing was done
    noFolder            // there is no application folder: nothing was written anywhere
};

// Installs the embedded factory patches into the patch folder. The marker
// of the current version is written only once every patch is in place
// (written now, or already there: on a first install any file of that name
// is the user's and stays untouched; on an upgrade a file of the same bytes
// stays, and any other is backed up before it is replaced).
FactoryInstall installFactoryPresets();

// The same with a given list, so tests can install a small fixture.
FactoryInstall installFactoryPresets (const std::vector<FactoryResource>& resources, int lockTimeoutMs = 2000);

// The name of the inter-process lock held while installing.
juce::String factoryInstallLockName();

} // namespace ovn
