// Writes the fifty factory patch files, exactly as the program's own save
// writes them, into a folder:
//
//   ovn_patchgen FOLDER
//
// Run it on resources/patches after changing a recipe; the files are then
// embedded into the program at the next build. Fails, writing nothing for
// that patch, when a recipe names a module, knob or jack that does not exist.

#include "FactoryBook.h"

#include "engine/PatchFile.h"
#include "ui/editor/PatchLibrary.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ovn_patchgen FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;
    for (const auto& patch : ovn::factoryPatchNames())
    {
        ovn::Rack rack;
        const auto problems = ovn::patchgen::buildFactoryPatch (rack, patch.name);
        if (! problems.isEmpty())
        {
            std::cerr << patch.name << ": " << problems.joinIntoString ("; ") << "\n";
            ++failures;
            continue;
        }

        const auto text = ovn::patchFileText (ovn::patchFileDocument (rack, patch.name, patch.category));
        const auto file = folder.getChildFile (juce::String (patch.name) + ".ovnpatch");
        if (! file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }

    return failures == 0 ? 0 : 1;
}
