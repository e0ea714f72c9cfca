#include "ViewSettings.h"

#include <cmath>

namespace ovn
{
namespace
{
    float finiteOr (const juce::var& value, float fallback)
    {
        const auto v = (double) value;
        return std::isfinite (v) ? (float) v : fallback;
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
    s.cableOpacity = finiteOr (get (viewKeys::cableOpacity, s.cableOpacity), s.cableOpacity);
    s.cableSlack = finiteOr (get (viewKeys::cableSlack, s.cableSlack), s.cableSlack);
    s.hoverHelp = (bool) get (viewKeys::hoverHelp, s.hoverHelp);

    // Read as doubles: a var converts a huge or non-finite double to int
    // without a defined result.
    const auto size = editorLayout::openingSize ((double) get (viewKeys::width, s.width),
                                                 (double) get (viewKeys::height, s.height));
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
