#pragma once

// What the drawing kit keeps between calls: the interface typeface, the two
// textures (made with it) and the caches of images. One instance per process,
// made on first use and deleted with the framework's other shutdown objects,
// because a typeface or image held in a plain static would outlive JUCE when a
// plug-in is unloaded and crash the host on its way out. After a shutdown the
// next call builds everything again.
//
// Render jobs read the textures, the resampled textures and the cheeks
// without a lock: the maps are filled only where mayFillRenderCaches() allows
// (RenderWorkers.h), before the jobs that read them start or once the jobs
// still reading them are done (waitForCacheReaders).

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <utility>

namespace ovn
{

class DrawingResources final : private juce::DeletedAtShutdown
{
public:
    ~DrawingResources() override;

    juce::Typeface::Ptr typeface();
    const juce::Image& grain() const noexcept   { return grainImage; }
    const juce::Image& panel() const noexcept   { return panelImage; }

    std::map<juce::String, juce::Image> imageCache;
    std::map<std::pair<int, int>, juce::Image> cheekCache;   // (width, height; negative for the right cheek)
    // The textures resampled once to a display scale (keyed by the
    // texture's pixels and the scale in hundredths).
    std::map<std::pair<const void*, int>, juce::Image> scaledTextures;

    JUCE_DECLARE_SINGLETON (DrawingResources, false)

private:
    DrawingResources();

    juce::Typeface::Ptr face;
    juce::Image grainImage, panelImage;
};

// The textures as built from their seeds; the kit keeps one copy of each.
juce::Image makeGrainTexture();
juce::Image makePanelTexture();

} // namespace ovn
