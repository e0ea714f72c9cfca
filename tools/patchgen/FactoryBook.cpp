/*
 * Finds the named recipe among the five books and builds it into the rack under its lock, edit and
 * batch scopes, returning the sketch's problems.
 */
#include "FactoryBook.h"

namespace ovn::patchgen
{

juce::StringArray buildFactoryPatch (Rack& rack, const juce::String& name)
{
    // The first recipe whose name matches wins.
    for (const auto* book : { &bassRecipes(), &keysRecipes(), &leadRecipes(), &padRecipes(), &sequenceRecipes() })
        for (const auto& recipe : *book)
            if (name == recipe.name)
            {
                const juce::ScopedLock sl (rack.getLock());
                const Rack::EditScope edit (rack);
                const Rack::BatchScope batch (rack);
                PatchSketch sketch (rack);
                recipe.build (sketch);
                return sketch.problems;
            }

    // An unknown name gives one problem, never an empty list.
    return { "no recipe for " + name };
}

} // namespace ovn::patchgen
