#pragma once

#include "Rack.h"

#include <vector>

namespace ovn
{

// One parameter of a built-in patch, in the parameter's own units (choices by index).
struct ParamValue
{
    const char* id;
    float value;
};

using ParamList = std::vector<ParamValue>;

// Builds a patch in code: modules with parameter values, cables by jack id.
// Anything the rack refuses is left out quietly, and so is everything that
// names it, so a patch still builds while some module type is missing.
class PatchBuilder
{
public:
    explicit PatchBuilder (Rack& rackToBuild) noexcept : rack (rackToBuild) {}

    // Empties the rack for a new patch of 4 rows × 84 HP with cable colours
    // from the start; ids go on after the highest one used, and the change is
    // heard as a faded swap.
    void startEmpty();

    // The new module's id, or 0 when the rack refused it. Ids that name no
    // parameter of the type are ignored.
    int addModule (const juce::String& typeId, int row, int hp, const ParamList& params = {});
    void setParam (int moduleId, const juce::String& paramId, float value);

    void connect (int fromId, const juce::String& outputId, int toId, const juce::String& inputId, int colour);
    // Same, with the rack's next cable colour.
    void connectNext (int fromId, const juce::String& outputId, int toId, const juce::String& inputId);

private:
    Rack& rack;
};

} // namespace ovn
