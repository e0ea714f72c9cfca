#pragma once

// The recipes of the fifty factory patches: one function per patch that
// patches a rack by hand, as a sound designer would at the panel.
//
// Each patch's output level puts it at one loudness with the others, about
// -17.5 LKFS as ovn_levels auditions it (a bass note, a lead or sequence
// note, a triad of keys or pad), while a four-note chord keeps its peaks
// below the output's limiter. Plucks and stabs, whose chords peak high for
// their loudness, decay long enough to be heard at that level, and the
// stabs and the brass drive their filters a little, which rounds off the
// rare moment when many saws jump together. After a change to a recipe,
// ovn_levels tells whether the set still holds.

#include "PatchSketch.h"

#include <vector>

namespace ovn::patchgen
{

struct Recipe
{
    const char* name;
    void (*build) (PatchSketch&);
};

const std::vector<Recipe>& bassRecipes();
const std::vector<Recipe>& keysRecipes();
const std::vector<Recipe>& leadRecipes();
const std::vector<Recipe>& padRecipes();
const std::vector<Recipe>& sequenceRecipes();

// Replaces the rack's contents with the factory patch of that name. Returns
// what went wrong (an unknown name, a typo in a recipe); empty when the patch
// is exactly as its recipe says.
juce::StringArray buildFactoryPatch (Rack& rack, const juce::String& name);

} // namespace ovn::patchgen
