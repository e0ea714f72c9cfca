// The user's own files as the editor reads them on the message thread: a long
// favourites list (read at every preset change and star click).

#include "BenchSupport.h"

#include "engine/AppFolders.h"
#include "ui/editor/SettingsFiles.h"

#include <juce_core/juce_core.h>

namespace ovn::bench
{
namespace
{

// An application folder of its own holding state.range (0) favourites.
class FavouritesFolder
{
public:
    explicit FavouritesFolder (int count)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ovn-bench-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setApplicationFolderForTesting (folder);

        juce::XmlElement root ("ORVANE_FAVORITES");
        for (int i = count; --i >= 0;)
        {
            auto* child = new juce::XmlElement ("FAVORITE");
            child->setAttribute ("preset", "Category " + juce::String (i % 20) + "/Patch number " + juce::String (i));
            root.prependChildElement (child);
        }
        root.writeTo (favouritesFile());
    }

    ~FavouritesFolder()
    {
        setMissingApplicationFolderForTesting();
        folder.deleteRecursively();
    }

    const juce::File folder;
};

void loadFavouritesBench (benchmark::State& state)
{
    const FavouritesFolder favourites ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (loadFavourites().size());
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// Two clicks on the star: the favourite goes in, then out again.
void toggleFavouriteBench (benchmark::State& state)
{
    const FavouritesFolder favourites ((int) state.range (0));
    for (auto _ : state)
    {
        toggleFavourite ("Bass", "Reese");
        toggleFavourite ("Bass", "Reese");
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

BENCHMARK (loadFavouritesBench)->Name ("UserFiles/LoadFavourites")
    ->Arg (1000)->Arg (10000)->Arg (40000)->Unit (benchmark::kMillisecond);
BENCHMARK (toggleFavouriteBench)->Name ("UserFiles/ToggleFavouriteTwice")
    ->Arg (1000)->Arg (10000)->Arg (40000)->Unit (benchmark::kMillisecond);

} // namespace
} // namespace ovn::bench
