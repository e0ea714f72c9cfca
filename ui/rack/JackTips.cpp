/*
 * Resolves a module's jacks and describes them for the rack's tips and help box. jackSpecAt turns
 * a port index into a jack spec or null. jackName and cablesAtJack build on it to name the far end
 * of each cable at a jack. jackTipText combines the help table's text for a jack with its
 * suggested partners and its present cables into a titled tip. cablesAtJack and jackTipText hold
 * the rack lock while they read.
 */
#include "JackTips.h"

#include "HelpTexts.h"

namespace ovn
{
const JackSpec* jackSpecAt (const ModuleInfo& info, bool isOutput, int port)
{
    const auto& jacks = isOutput ? info.outputs : info.inputs;
    // isPositiveAndBelow rejects a negative index as well as one past the end, so port 2 on a
    // module with two inputs gives null.
    return juce::isPositiveAndBelow (port, (int) jacks.size()) ? &jacks[(size_t) port] : nullptr;
}

juce::String jackKindSuffix (bool isOutput)
{
    return isOutput ? "  (output)" : "  (input)";
}

juce::String jackName (const Rack& rack, int moduleId, bool isOutput, int port)
{
    // An unknown module gives an empty name, and an unknown jack gives the short name alone.
    // Otherwise the name is the short name, a middle dot and the jack's label.
    const auto module = rack.getModule (moduleId);
    if (module == nullptr)
        return {};

    const auto* jack = jackSpecAt (module->info, isOutput, port);
    if (jack == nullptr)
        return module->info.shortName;
    return module->info.shortName + juce::String::fromUTF8 (" · ") + jack->label;
}

std::vector<JackCable> cablesAtJack (const Rack& rack, JackRef jack)
{
    const juce::ScopedLock sl (rack.getLock());
    std::vector<JackCable> result;
    const auto& cables = rack.getCables();
    for (size_t i = 0; i < cables.size(); ++i)
    {
        const auto& c = cables[i];
        const bool here = jack.isOutput ? (c.from == jack.moduleId && c.fromPort == jack.port)
                                        : (c.to == jack.moduleId && c.toPort == jack.port);
        if (! here)
            continue;

        JackCable entry;
        // The index is the cable's place in the list at this moment; findCable tries it first and
        // falls back to matching the ends.
        entry.index = (int) i;
        entry.cable = c;
        entry.otherModule = jack.isOutput ? c.to : c.from;
        entry.otherPort = jack.isOutput ? c.toPort : c.fromPort;
        // The far end is the opposite kind of jack: the cables of an output jack end at inputs.
        entry.otherName = jackName (rack, entry.otherModule, ! jack.isOutput, entry.otherPort);
        result.push_back (std::move (entry));
    }
    return result;
}

std::optional<JackTipText> jackTipText (const Rack& rack, JackRef jack)
{
    const juce::ScopedLock sl (rack.getLock());
    const auto module = rack.getModule (jack.moduleId);
    const auto* spec = module != nullptr ? jackSpecAt (module->info, jack.isOutput, jack.port) : nullptr;
    if (spec == nullptr)
        return std::nullopt;

    const auto& info = module->info;
    // A jack with no help entry gets no tip at all, even when it is patched.
    const auto* help = findPortHelp (info, jack.isOutput, *spec);
    if (help == nullptr)
        return std::nullopt;

    JackTipText tip;
    tip.body = help->text;
    if (! help->suggestions.isEmpty())
    {
        juce::StringArray names;
        for (const auto& key : help->suggestions)
            names.add (suggestionName (key));
        // Suggestions read "Goes to:" from an output and "Comes from:" into an input, each named
        // through suggestionName.
        tip.body << "\n\n" << (jack.isOutput ? "Goes to: " : "Comes from: ") << names.joinIntoString (", ");
    }

    juce::StringArray patched;
    for (const auto& cable : cablesAtJack (rack, jack))
        patched.add (cable.otherName);
    if (! patched.isEmpty())
        tip.body << "\nPatched to: " << patched.joinIntoString (", ");

    tip.footer = "Right-click: patch it for you";
    tip.title = info.shortName + juce::String::fromUTF8 ("  ·  ") + spec->label + jackKindSuffix (jack.isOutput);
    return tip;
}

std::optional<ModuleHelpBox> moduleHelpBox (const ModuleInfo& info)
{
    const auto text = moduleHelpText (info.typeId);
    // A module type without a description gets no help box.
    if (text.isEmpty())
        return std::nullopt;

    return ModuleHelpBox { info.shortName + juce::String::fromUTF8 ("  ·  ") + info.title,
                           text + "\n\nHover over any jack for a tip; right-click a jack to patch it." };
}

} // namespace ovn
