/*
 * Turns the attributes of a patch's MODULE and CABLE elements into parameter values, macro links
 * and cables. Every number is read as a double through numberFromOutside and clamped before it is
 * narrowed. readCable resolves module ids against slots already built, so modules must be in place
 * before their cables are read.
 */
#include "PatchValues.h"

#include "NumberText.h"

#include <cmath>
#include <limits>

namespace ovn
{
juce::Identifier paramKey (const ParamSpec& spec)  { return "p_" + spec.id; }
juce::Identifier macroKey (const ParamSpec& spec)  { return "m_" + spec.id; }

int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto* value = tree.getPropertyPointer (name);
    if (value == nullptr)
        return fallback;

    // Read as a double on purpose: the framework's integer parser wraps on
    // long digit strings.
    const double number = numberFromOutside (*value);
    if (std::isnan (number))
        return fallback;

    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    // The value is truncated toward zero and then clamped: "-2.7" gives -2, and "3e10" gives the
    // int maximum.
    return (int) juce::jlimit (lowest, highest, std::trunc (number));
}

void setParamSafely (Module& module, int index, double value)
{
    // index must be below the size of params; nothing checks it here.
    const auto& spec = module.info.params[(size_t) index];
    // Clamped in double first: a float conversion of 1e300 is undefined.
    const double clamped = juce::jlimit ((double) spec.range.start, (double) spec.range.end, value);
    // NaN takes the default, while infinities clamp to the range's ends.
    module.setParam (index, std::isnan (value) ? spec.defaultValue : (float) clamped);
}

void readParams (Module& module, const juce::ValueTree& element)
{
    for (int i = 0; i < module.paramCount(); ++i)
    {
        const auto& spec = module.info.params[(size_t) i];
        const auto* stored = element.getPropertyPointer (paramKey (spec));
        // A missing attribute feeds the default through the same clamping path.
        setParamSafely (module, i, stored != nullptr ? numberFromOutside (*stored) : (double) spec.defaultValue);
        // A missing link reaches clampMacroIndex as -1.
        module.macroMap[(size_t) i] = clampMacroIndex (readInt (element, macroKey (spec), -1));
    }
}

Module* findModuleIn (const std::vector<RackSlot>& slots, int id) noexcept
{
    // When ids repeat, the first matching slot wins.
    for (const auto& slot : slots)
        if (slot.module->id == id)
            return slot.module.get();
    return nullptr;
}

bool readCable (const juce::ValueTree& element, const std::vector<RackSlot>& slots, Cable& cable)
{
    // A missing id reads as 0, which resolves only if some module has id 0.
    const int fromId = readInt (element, "from", 0);
    const int toId = readInt (element, "to", 0);
    auto* from = findModuleIn (slots, fromId);
    auto* to = findModuleIn (slots, toId);
    if (from == nullptr || to == nullptr)
        return false;

    const int fromPort = from->info.findOutput (element.getProperty ("fromPort").toString());
    const int toPort = to->info.findInput (element.getProperty ("toPort").toString());
    if (fromPort < 0 || toPort < 0)
        return false;

    // cable is written only on success and stays untouched when false is returned.
    cable = { fromId, fromPort, toId, toPort, clampCableColour (readInt (element, "colour", 0)) };
    return true;
}

} // namespace ovn
