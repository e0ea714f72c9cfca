#include "ModulePanel.h"

#include "PanelArt.h"
#include "PanelLayout.h"
#include "RackView.h"

#include <cmath>

namespace ovn
{
namespace
{
    std::unique_ptr<ControlComponent> makeControl (ModulePanel& panel, int index, int kind)
    {
        switch (kind)
        {
            case kindKnob:       return std::make_unique<KnobComponent> (panel, index);
            case kindStepButton: return std::make_unique<StepButtonComponent> (panel, index);
            case kindSelector:   return std::make_unique<SelectorComponent> (panel, index);
            default:             return std::make_unique<ToggleComponent> (panel, index);
        }
    }
}

bool matchesFilePatterns (const juce::String& fileName, const juce::String& wildcards)
{
    for (const auto& pattern : juce::StringArray::fromTokens (wildcards, ";", {}))
        if (pattern.trim().isNotEmpty() && fileName.matchesWildcard (pattern.trim(), true))
            return true;
    return false;
}

//==============================================================================
// The panel's picture: like the framework's cache of a component and its
// children in an image, but opaque (the face covers the panel) and painted
// again in whole device pixels, so what is painted again lands exactly where
// it was.
class ModulePanel::Picture final : public juce::CachedComponentImage
{
public:
    explicit Picture (ModulePanel& p) : panel (p), known (p.getBounds()) {}

    const juce::Image& getImage() const noexcept { return image; }

    // A picture that keeps any of its pixels is painted again only where it
    // changed, however many panels a paint shows: a few lamps' worth of
    // bands costs next to nothing, a panel drawn anew from its plate a lot.
    bool needsWhole (float s) const
    {
        const auto size = pixelSize (s);
        return ! image.isValid() || std::abs (s - scale) > 0.01f || image.getWidth() != size.x || image.getHeight() != size.y
               || valid.isEmpty();
    }

    void startFrom (const juce::Image& blank, float s)
    {
        image = blank;
        scale = s;
        valid.clear();
        onBlank = true;
    }

    void paint (juce::Graphics& g) override
    {
        if (! picturesUsed())
        {
            paintWithoutPicture (g);
            return;
        }

        update (physicalScale (g));

        // Rendered at this context's own scale, the picture lands 1:1 on device pixels.
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
    }

    // Renders what the picture lacks at this scale.
    void update (float s)
    {
        const auto bounds = panel.getLocalBounds();
        const auto size = pixelSize (s);
        if (! image.isValid() || std::abs (s - scale) > 0.01f || image.getWidth() != size.x || image.getHeight() != size.y)
        {
            image = juce::Image (juce::Image::RGB, size.x, size.y, false);
            scale = s;
            valid.clear();
            onBlank = false;
        }

        if (! valid.containsRectangle (bounds))
        {
            // What changed is painted again in bands across the whole panel:
            // the framework's gradient and texture fills round a little
            // differently where a clip ends inside them, never where a clip
            // begins at the row's start, so a band lands exactly as the
            // whole picture did.
            juce::RectangleList<int> stale (bounds);
            stale.subtract (valid);
            juce::RectangleList<int> pixels;
            for (const auto& r : stale)
                pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer().withLeft (0).withRight (image.getWidth()));

            juce::Graphics ig (image);
            ig.reduceClipRegion (pixels);
            ig.addTransform (juce::AffineTransform::scale (scale));
            const juce::ScopedValueSetter<bool> blank (panel.paintingOnBlank, onBlank && valid.isEmpty());
            panel.paintEntireComponent (ig, true);
            valid = bounds;
            onBlank = false;
        }
    }

    bool invalidateAll() override
    {
        // Offscreen, the framework reports a move as a change of everything;
        // what the picture shows does not depend on where the panel is.
        const auto bounds = panel.getBounds();
        const bool onlyMoved = bounds.getPosition() != known.getPosition() && bounds.getWidth() == known.getWidth()
                               && bounds.getHeight() == known.getHeight();
        if (! onlyMoved)
            valid.clear();
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        valid.subtract (area);
        return true;
    }

    void releaseResources() override
    {
        image = {};
        valid.clear();
    }

    void panelMoved() { known = panel.getBounds(); }

private:
    // Drawn anew, with nothing kept, yet placed as a picture lands: where
    // the panel's corner falls inside a device pixel (a fractional display
    // scale), the picture is laid down from the nearest whole pixel.
    void paintWithoutPicture (juce::Graphics& g)
    {
        const float s = physicalScale (g);
        if (std::abs (s - std::round (s)) < 1.0e-4f)
        {
            panel.paintEntireComponent (g, true);
            return;
        }
        const auto size = pixelSize (s);
        juce::Image fresh (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics ig (fresh);
            ig.addTransform (juce::AffineTransform::scale (s));
            panel.paintEntireComponent (ig, true);
        }
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (fresh, juce::AffineTransform::scale (1.0f / s));
    }

    juce::Point<int> pixelSize (float s) const
    {
        return { juce::jmax (1, juce::roundToInt ((float) panel.getWidth() * s)),
                 juce::jmax (1, juce::roundToInt ((float) panel.getHeight() * s)) };
    }

    ModulePanel& panel;
    juce::Rectangle<int> known;   // the panel's bounds as of its last move
    juce::Image image;
    float scale = 0.0f;
    juce::RectangleList<int> valid;
    bool onBlank = false;   // the image holds a blank plate and nothing else
};

//==============================================================================
ModulePanel::ModulePanel (RackView& view, ModulePtr m)
    : rackView (view), module (std::move (m))
{
    const auto& info = module->info;
    setSize (panelWidth (info.widthHP), panelHeight);
    // The face covers the panel whole, yet the panel is not marked opaque:
    // the framework would then cut every later opaque sibling out of the
    // clip before painting each panel (panels squared, about a third of a
    // full paint). The rack view leaves out the case below panels itself.
    setOpaque (false);

    // Child order is paint order: displays, controls, dice, jacks.
    for (const auto& spec : info.displays)
    {
        auto display = std::make_unique<DisplayComponent> (module, spec.kind);
        // A single lamp's glow reaches past its square.
        display->setBounds (spec.kind == displayLamp ? glowBounds (displayBounds (spec), lampGlowReach * singleLampRadius)
                                                     : displayBounds (spec));
        display->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*display);
        displays.push_back (std::move (display));
    }

    for (int i = 0; i < (int) info.params.size(); ++i)
    {
        const auto& spec = info.params[(size_t) i];
        auto control = makeControl (*this, i, spec.kind);
        control->setBounds (controlBounds (spec, info.widthHP));
        control->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*control);
        controls.push_back (std::move (control));
    }

    for (int i = 0; i < (int) info.dice.size(); ++i)
    {
        dice.push_back (std::make_unique<DiceComponent> (*this, i));
        addAndMakeVisible (*dice.back());
    }

    for (int i = 0; i < (int) info.inputs.size(); ++i)
        jacks.push_back (std::make_unique<JackComponent> (*this, false, i));
    for (int i = 0; i < (int) info.outputs.size(); ++i)
        jacks.push_back (std::make_unique<JackComponent> (*this, true, i));
    for (auto& jack : jacks)
        addAndMakeVisible (*jack);

    picture = new Picture (*this);
    setCachedComponentImage (picture);
}

ModulePanel::~ModulePanel() = default;

Rack& ModulePanel::getRack() const noexcept
{
    return rackView.getRack();
}

//==============================================================================
void ModulePanel::refresh()
{
    for (auto& control : controls)
        control->refreshIfChanged();
    for (auto& display : displays)
        display->refresh();
}

void ModulePanel::randomise (int part, int mode)
{
    auto& rack = getRack();
    {
        const Rack::EditScope edit (rack);
        module->randomise (part, mode, random);
    }

    // The host's macros follow the new values, each as a complete touch.
    if (const auto& getter = rackView.getMacroParameter)
        for (int i = 0; i < module->paramCount(); ++i)
            if (const int macro = module->macroMap[(size_t) i]; macro >= 0)
                if (auto* parameter = getter (macro))
                    setHostParameterAsGesture (*parameter, module->getParamNormalised (i));

    rack.countEdit();
    refresh();
}

bool ModulePanel::pressLetsGoOfCable()
{
    if (! rackView.isCablePending())
        return false;
    rackView.cancelPendingCable();
    return true;
}

JackComponent* ModulePanel::findJack (bool isOutput, int index) const
{
    for (auto& jack : jacks)
        if (jack->isOutputJack() == isOutput && jack->getPortIndex() == index)
            return jack.get();
    return nullptr;
}

juce::Point<float> ModulePanel::jackCentre (bool isOutput, int index) const
{
    const auto& list = isOutput ? module->info.outputs : module->info.inputs;
    const auto origin = getPosition().toFloat();
    if (index < 0 || index >= (int) list.size())
        return origin;
    return origin + panelPoint (list[(size_t) index].x, list[(size_t) index].y);
}

//==============================================================================
const juce::Image& ModulePanel::getPicture() const noexcept
{
    return picture->getImage();
}

bool ModulePanel::needsWholePicture (float scale) const
{
    return picture->needsWhole (scale);
}

void ModulePanel::startPictureFrom (const juce::Image& blank, float scale)
{
    picture->startFrom (blank, scale);
}

void ModulePanel::updatePicture (float scale)
{
    picture->update (scale);
}

void ModulePanel::paint (juce::Graphics& g)
{
    if (! paintingOnBlank)
    {
        g.fillAll (panelBackground);
        drawPanelBlank (g, module->info, getLocalBounds().toFloat());
    }
    drawPanelMarkings (g, module->info, getLocalBounds().toFloat());
}

void ModulePanel::moved()
{
    if (picture != nullptr)
        picture->panelMoved();
}

void ModulePanel::paintOverChildren (juce::Graphics& g)
{
    if (! dropHighlight)
        return;
    g.setColour (getColour().withAlpha ((juce::uint8) 0x2E));
    g.fillRect (getLocalBounds());
    g.setColour (getColour());
    g.drawRect (getLocalBounds(), 3);
}

//==============================================================================
void ModulePanel::mouseDown (const juce::MouseEvent& e)  { rackView.panelMouseDown (*this, e); }
void ModulePanel::mouseDrag (const juce::MouseEvent& e)  { rackView.dragModule (*this, e); }

void ModulePanel::mouseUp (const juce::MouseEvent&)
{
    if (rackView.getDraggedPanel() == this)
        rackView.endModuleDrag (*this);
}

//==============================================================================
bool ModulePanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    const auto wildcards = module->getUserFileWildcard();
    if (wildcards.isEmpty())
        return false;
    for (const auto& path : files)
        if (matchesFilePatterns (juce::File::createFileWithoutCheckingPath (path).getFileName(), wildcards))
            return true;
    return false;
}

void ModulePanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint();
}

void ModulePanel::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint();
}

void ModulePanel::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight = false;
    repaint();
    if (! files.isEmpty())
        rackView.loadWavetable (module, juce::File (files[0]));
}

} // namespace ovn
