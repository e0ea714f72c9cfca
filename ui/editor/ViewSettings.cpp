#include "ViewSettings.h"

#include "engine/NumberText.h"

#include <cmath>

namespace ovn
{
namespace
{
    // The menu's loosest slack. A state may carry any number, and the cable
    // curve sags in proportion to the slack: a huge one makes every cable
    // path, and the tiles it is drawn into, enormous.
    constexpr double maxCableSlack = 1.7;

    float finiteOr (const juce::var& value, float fallback)
    {
        const auto v = numberFromOutside (value);
        return std::isfinite (v) ? (float) v : fallback;
    }

    float finiteWithin (const juce::var& value, float fallback, double lowest, double highest)
    {
        const auto v = numberFromOutside (value);
        return std::isfinite (v) ? (float) juce::jlimit (lowest, highest, v) : fallback;
    }
}

ViewSettings readViewSettings (const juce::ValueTree& ui)
{
    ViewSettings s;
    const auto get = [&ui] (const juce::Identifier& key, const juce::var& fallback)
    {
        return ui.getProperty (key, fallback);
    };

    s.zoom = finiteOr (get (viewKeys::zoom, s.zoom), s.zoom);
    s.cableOpacity = finiteWithin (get (viewKeys::cableOpacity, s.cableOpacity), s.cableOpacity, 0.0, 1.0);
    s.cableSlack = finiteWithin (get (viewKeys::cableSlack, s.cableSlack), s.cableSlack, 0.0, maxCableSlack);
    s.hoverHelp = (bool) get (viewKeys::hoverHelp, s.hoverHelp);

    // Read as doubles: a var converts a huge or non-finite double to int
    // without a defined result.
    const auto size = editorLayout::openingSize (numberFromOutside (get (viewKeys::width, s.width)),
                                                 numberFromOutside (get (viewKeys::height, s.height)));
    s.width = size.x;
    s.height = size.y;
    return s;
}

void storeViewSetting (juce::ValueTree& ui, const juce::Identifier& key, const juce::var& value)
{
    if (ui.isValid())
        ui.setProperty (key, value, nullptr);
}

} // namespace ovn
