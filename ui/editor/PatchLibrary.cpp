#include "PatchLibrary.h"

#include "engine/AppFolders.h"
#include "engine/PatchFile.h"
#include "engine/UserFileWrite.h"
#include "engine/XmlGate.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstring>

namespace ovn
{
namespace
{
    const juce::String patchExtension (".ovnpatch");
    const juce::String backupFolderPrefix ("Old factory presets");

    // Standalone and plug-in share one patch folder; whichever opens an editor
    // first installs, the other waits and then finds the marker.
    const juce::String installLockName ("Mirefold-Orvane-factory-install");

    // Case-blind like the folders users know from Windows; the exact path breaks
    // ties, so "a" and "A" side by side keep one order on every run.
    void sortByPathIgnoringCase (juce::Array<juce::File>& files)
    {
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto& pa = a.getFullPathName();
            const auto& pb = b.getFullPathName();
            const int order = pa.compareIgnoreCase (pb);
            return order != 0 ? order < 0 : pa.compare (pb) < 0;
        });
    }

    bool sameBytes (const juce::MemoryBlock& bytes, const void* data, size_t size)
    {
        return bytes.getSize() == size && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
    }

    int newestOlderMarker (const juce::File& folder)
    {
        for (int version = kFactoryPatchVersion - 1; version > 0; --version)
            if (factoryMarkerFile (folder, version).existsAsFile())
                return version;
        return 0;
    }

    // What became of one factory patch in an install.
    enum class Placement
    {
        inPlace,    // written now, or already there (equal, or a first install's file of the user's)
        leftAlone,  // unusable, or something of the user's stands in its way: no later try gets further
        failed      // a write, a read or a folder failed now (a full disk, no file handles): a later try may do it
    };

    // Something of the user's that is no folder (a file, a link that leads
    // nowhere) stands where folder, or a folder between it and top, must be:
    // creating it fails now and every time after.
    bool blockedByNoFolder (juce::File folder, const juce::File& top)
    {
        for (; folder != top && folder.isAChildOf (top); folder = folder.getParentDirectory())
            if ((folder.exists() || folder.isSymbolicLink()) && ! folder.isDirectory())
                return true;
        return false;
    }

    Placement madeFolder (const juce::File& folder, const juce::File& top)
    {
        if (folder.createDirectory().wasOk() && folder.isDirectory())
            return Placement::inPlace;
        return blockedByNoFolder (folder, top) ? Placement::leftAlone : Placement::failed;
    }

    // Copies the user's changed file into the backup folder, written whole or
    // not at all. A backup of the same bytes already there is enough; anything
    // else already there stays, and the copy takes a free name beside it.
    Placement backUp (const juce::MemoryBlock& bytes, const juce::File& backup, const juce::File& top)
    {
        auto dest = backup;
        for (int n = 2; dest.exists(); ++n)
        {
            juce::MemoryBlock there;
            if (readRegularFile (dest, kPatchFileMaxBytes, there) && there == bytes)
                return Placement::inPlace;
            dest = backup.getSiblingFile (backup.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                          + backup.getFileExtension());
        }

        const auto folder = madeFolder (dest.getParentDirectory(), top);
        if (folder != Placement::inPlace)
            return folder;
        return replaceFileWithBytes (dest, bytes.getData(), bytes.getSize()) ? Placement::inPlace : Placement::failed;
    }

    Placement installOne (const juce::File& folder, int oldVersion, const FactoryResource& resource)
    {
        if (resource.data == nullptr || resource.size == 0)
            return Placement::leftAlone;

        const auto xml = parseUntrustedXml (resource.data, resource.size, kPatchXmlDepth);
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PATCH"))
            return Placement::leftAlone;

        const auto category = legalPatchFileName (xml->getStringAttribute ("category", "Other"));
        const auto name = legalPatchFileName (xml->getStringAttribute ("name"));
        if (category.isEmpty() || name.isEmpty())
            return Placement::leftAlone;

        const auto target = folder.getChildFile (category).getChildFile (name + patchExtension);
        if (target.getParentDirectory().getParentDirectory() != folder)
            return Placement::leftAlone;

        if (target.exists())
        {
            if (target.isDirectory())
                return Placement::leftAlone;   // a folder of that name is the user's; leave it
            if (oldVersion == 0)
                return Placement::inPlace;     // a file of the user's own, or one an unfinished install wrote

            // A FIFO or a device in its place is not waited on, read or replaced.
            juce::MemoryBlock current;
            bool changed = false;
            const auto read = readRegularFileOutcome (target, kPatchFileMaxBytes, current, changed);
            if (read == FileReadOutcome::refused)
                return Placement::leftAlone;
            if (read != FileReadOutcome::read)
                return Placement::failed;
            if (sameBytes (current, resource.data, resource.size))
                return Placement::inPlace;

            // Without a safe copy the user's file is not replaced.
            const auto backup = backUp (current, factoryBackupFolder (folder, oldVersion).getChildFile (category)
                                                     .getChildFile (name + patchExtension), folder);
            if (backup != Placement::inPlace)
                return backup;
        }

        const auto parent = madeFolder (target.getParentDirectory(), folder);
        if (parent != Placement::inPlace)
            return parent;
        return replaceFileWithBytes (target, resource.data, resource.size) ? Placement::inPlace : Placement::failed;
    }

    FactoryInstall installLocked (const juce::File& folder, const std::vector<FactoryResource>& resources)
    {
        const auto marker = factoryMarkerFile (folder, kFactoryPatchVersion);
        if (marker.existsAsFile())
            return FactoryInstall::alreadyInstalled;   // another process finished while we waited

        const int oldVersion = newestOlderMarker (folder);
        bool failed = false, leftAlone = false;
        for (const auto& resource : resources)
        {
            const auto placement = installOne (folder, oldVersion, resource);
            failed = failed || placement == Placement::failed;
            leftAlone = leftAlone || placement == Placement::leftAlone;
        }

        // The marker says the set is complete. While a patch is missing only
        // for want of room or of a file handle, none is written, so the next
        // editor installs the rest: a first install leaves every file already
        // there alone, and an upgrade keeps its backups, so no one's changes
        // are lost by a second run. What stays in the way for good (the
        // user's own folder or file where a patch or its folder goes) does
        // not hold the marker back: each later editor would find it again,
        // and bring back the factory patches the user deleted since.
        if (failed)
            return FactoryInstall::incomplete;
        if (! marker.create().wasOk() || ! marker.existsAsFile())
            return FactoryInstall::incomplete;
        return leftAlone ? FactoryInstall::partlyInstalled : FactoryInstall::installed;
    }
}

const juce::StringArray& factoryCategoryOrder()
{
    static const juce::StringArray order { "Bass", "Leads", "Pads", "Keys", "Sequences" };
    return order;
}

void findPatchFiles (std::vector<PatchEntry>& list, const juce::File& folder, const juce::String& category)
{
    if (! folder.isDirectory())
        return;

    removeStaleTemporaryFiles (folder);

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + patchExtension);
    sortByPathIgnoringCase (files);

    for (const auto& file : files)
        if (isRegularFile (file))
            list.push_back ({ category, file.getFileNameWithoutExtension(), file });
}

std::vector<PatchEntry> scanPatchLibrary()
{
    std::vector<PatchEntry> list;
    const auto folder = patchFolder();
    if (folder == juce::File())
        return list;

    const auto& order = factoryCategoryOrder();
    for (const auto& category : order)
        findPatchFiles (list, folder.getChildFile (category), category);

    auto subFolders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    sortByPathIgnoringCase (subFolders);
    for (const auto& sub : subFolders)
    {
        const auto name = sub.getFileName();
        if (! order.contains (name) && ! name.startsWith (backupFolderPrefix))
            findPatchFiles (list, sub, name);
    }

    findPatchFiles (list, folder, patchFolderCategory (folder, folder.getFullPathName()));
    return list;
}

int findPatchEntry (const std::vector<PatchEntry>& list, const juce::String& category, const juce::String& name)
{
    for (int i = (int) list.size(); --i >= 0;)
        if (list[(size_t) i].category == category && list[(size_t) i].name == name)
            return i;
    return -1;
}

int steppedPatchIndex (int current, int direction, int count)
{
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return direction < 0 ? count - 1 : 0;
    // The remainder of a negative sum is negative in C++: fold it back into range.
    return ((current + direction) % count + count) % count;
}

juce::String legalPatchFileName (const juce::String& text)
{
    const auto legal = juce::File::createLegalFileName (text).trim();
    if (legal.isEmpty() || legal.startsWithChar ('.'))
        return {};
    return legal;
}

juce::File factoryMarkerFile (const juce::File& patchFolder, int version)
{
    return patchFolder.getChildFile (".factory-presets-v" + juce::String (version));
}

juce::File factoryBackupFolder (const juce::File& patchFolder, int version)
{
    return patchFolder.getChildFile (backupFolderPrefix + " (v" + juce::String (version) + ")");
}

const std::vector<FactoryPatchName>& factoryPatchNames()
{
    static const std::vector<FactoryPatchName> names {
        { "Bass", "Acid Line" }, { "Bass", "Dub Bass" }, { "Bass", "FM Bass" }, { "Bass", "Pluck Bass" },
        { "Bass", "Reese" }, { "Bass", "Rubber Ladder" }, { "Bass", "Squelch Pulse" }, { "Bass", "Sub Sine" },
        { "Bass", "Sync Growl" }, { "Bass", "Velvet Bass" }, { "Bass", "Wobble" },

        { "Keys", "Clav" }, { "Keys", "Drawbar Organ" }, { "Keys", "Electric Piano" }, { "Keys", "Harpsichord" },
        { "Keys", "House Stab" }, { "Keys", "Mallets" }, { "Keys", "Poly Pluck" },

        { "Leads", "Acid Screamer" }, { "Leads", "Breathy Flute" }, { "Leads", "Chiptune" },
        { "Leads", "FM Bell Lead" }, { "Leads", "Poly Brass" }, { "Leads", "Saw Solo" },
        { "Leads", "Square Lead" }, { "Leads", "Sync Lead" }, { "Leads", "Sync Scream" }, { "Leads", "Whistle" },

        { "Pads", "Analog Sweep" }, { "Pads", "Breathing Pad" }, { "Pads", "Dark Drone" },
        { "Pads", "Frozen Air" }, { "Pads", "Glass Pad" }, { "Pads", "Juno Pad" }, { "Pads", "PWM Choir" },
        { "Pads", "Shimmer" }, { "Pads", "Stereo Wide" }, { "Pads", "Warm Strings" },

        { "Sequences", "Acid Run" }, { "Sequences", "Arp Sparkle" }, { "Sequences", "Berlin School" },
        { "Sequences", "Dub Chord Seq" }, { "Sequences", "Minimal Blip" }, { "Sequences", "Moog Ostinato" },
        { "Sequences", "Ping Pong Arp" }, { "Sequences", "Pluck Triplets" }, { "Sequences", "Random Bleeps" },
        { "Sequences", "Rolling Bass" }, { "Sequences", "Swing Groove" }, { "Sequences", "Techno Stab" },
    };
    return names;
}

juce::String factoryResourceName (const juce::String& patchName)
{
    return patchName.replaceCharacter (' ', '_') + "_ovnpatch";
}

std::vector<FactoryResource> embeddedFactoryPatches()
{
    std::vector<FactoryResource> resources;
    for (const auto& patch : factoryPatchNames())
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (factoryResourceName (patch.name).toRawUTF8(), size);
        resources.push_back ({ data, data != nullptr && size > 0 ? (size_t) size : 0 });
    }
    return resources;
}

juce::String factoryInstallLockName()
{
    return installLockName;
}

FactoryInstall installFactoryPresets()
{
    return installFactoryPresets (embeddedFactoryPatches());
}

FactoryInstall installFactoryPresets (const std::vector<FactoryResource>& resources, int lockTimeoutMs)
{
    const auto folder = patchFolder();
    if (folder == juce::File())
        return FactoryInstall::noFolder;

    if (factoryMarkerFile (folder, kFactoryPatchVersion).existsAsFile())
        return FactoryInstall::alreadyInstalled;

    juce::InterProcessLock lock (installLockName);
    if (! lock.enter (lockTimeoutMs))
        return FactoryInstall::busy;

    const auto outcome = installLocked (folder, resources);
    lock.exit();
    return outcome;
}

} // namespace ovn
