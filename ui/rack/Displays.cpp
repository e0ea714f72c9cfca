#include "Displays.h"

#include "PanelArt.h"

namespace ovn
{

DisplayComponent::DisplayComponent (ModulePtr m, int k)
    : module (std::move (m)), kind (k)
{
    setInterceptsMouseClicks (false, false);
}

void DisplayComponent::refresh()
{
}

void DisplayComponent::paint (juce::Graphics& g)
{
    if (kind != displayLamp && kind >= displayVoiceLamps && kind <= displayScope)
        drawDisplayBackground (g, getLocalBounds().toFloat(), 3.6f);
}

} // namespace ovn
