/*
 * Runs the editor window from opening to closing. The constructor wires the rack view, preset bar,
 * patch dialogs and header buttons to the processor, then applies the stored view settings.
 * resized places the header through editorLayout and then calls updateLayout, which scales the
 * rack into the viewport from the shared zoom and stores rackScale. Undo, redo and patch loads
 * each end by rebuilding the rack view and laying it out again. A 100 ms timer keeps the arrow
 * buttons in step with the rack's history.
 */
#include "Editor.h"

#include "EditorLayout.h"
#include "PatchLibrary.h"
#include "ViewSettings.h"
#include "ui/rack/Drawing.h"
#include "updates/Notice.h"

#include <cmath>

namespace
{
    namespace layout = ovn::editorLayout;

    // Period of the editor's own timer, which only polls canUndo and canRedo for the arrow
    // buttons.
    constexpr int arrowTimerMs = 100;

    // Top and bottom of the header's vertical gradient; the grain texture is laid over it at
    // headerGrainOpacity.
    const juce::Colour headerTopColour { 0xFF2F2F35 };
    const juce::Colour headerBottomColour { 0xFF18181C };
    constexpr float headerGrainOpacity = 0.7f;
}

// rackView receives a lookup rather than the parameters themselves, so each macro index goes
// through macroParameter's range check.
OrvaneAudioProcessorEditor::OrvaneAudioProcessorEditor (OrvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      rackView (p.rack, [this] (int index) { return macroParameter (index); }),
      presetBar (p),
      patchFiles (p)
{
    // The default launcher opens the menu asynchronously under its button; answer later receives
    // the chosen id, or 0 when the menu is dismissed.
    launchMenu = [] (juce::PopupMenu menu, juce::Component& button, std::function<void (int)> answer)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), std::move (answer));
    };
    openLink = [] (const juce::String& link) { ovn::updates::openLinkInBrowser (link); };

    // The process-wide default was already set while the members were built, because
    // defaultLookAndFeel is initialised before this body runs; this call only sets the editor's
    // own look-and-feel.
    setLookAndFeel (&lookAndFeel);
    logo = ovn::loadLogoImage();

    // The settings are read once here. Width and height are applied last, by setSize.
    const auto settings = ovn::readViewSettings (processor.uiState);
    rackView.cableOpacity = settings.cableOpacity;
    rackView.cableSlack = settings.cableSlack;
    rackView.hoverHelp = settings.hoverHelp;
    zoom = settings.zoom;

    // rackHolder stays a member and is not handed to the viewport to own (the false). It is sized
    // to the scaled rack, so the viewport scrolls over the transformed view.
    rackHolder.addAndMakeVisible (rackView);
    viewport.setViewedComponent (&rackHolder, false);
    viewport.setScrollBarThickness (layout::scrollBarThickness);
    addAndMakeVisible (viewport);

    // When the rack's content changes size, the holder must be resized to match.
    rackView.onSizeChanged = [this] { updateLayout(); };

    // Nothing the user changed is replaced, and a failed install is tried
    // again by the next editor; the editor opens either way.
    ovn::installFactoryPresets();

    addAndMakeVisible (presetBar);
    // Both ways of loading a patch end in the same refresh.
    presetBar.onPatchLoaded = [this] { afterPatchLoaded(); };
    presetBar.onSave = [this] { patchFiles.savePatchDialog(); };
    presetBar.onOpen = [this] { patchFiles.openPatchDialog(); };
    patchFiles.onPatchLoaded = [this] { afterPatchLoaded(); };
    // Polling the preset bar once shows the saved patch's name at once instead of on its next
    // tick.
    patchFiles.onSaved = [this] { presetBar.timerCallback(); };

    saveButton.onClick = [this] { patchFiles.savePatchDialog(); };
    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");
    for (auto* arrow : { &undoButton, &redoButton })
    {
        arrow->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*arrow);
    }

    // Without focus, keyPressed would never receive Ctrl+Z.
    setWantsKeyboardFocus (true);
    startTimer (arrowTimerMs);

    // The notice stores a skipped version itself; showing or hiding it moves the rack.
    addChildComponent (notice);
    // resized gives the notice's band back to the viewport.
    notice.onClosed = [this] { resized(); };

    // Flags this one button for the look-and-feel's primary property.
    addModuleButton.getProperties().set (OvnLookAndFeel::primaryProperty, true);
    for (auto* button : { &saveButton, &addModuleButton, &rackButton, &cablesButton, &zoomButton, &panicButton })
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }

    addModuleButton.onClick = [this] { showAddModuleMenu(); };
    rackButton.onClick = [this] { showRackMenu(); };
    cablesButton.onClick = [this] { showCablesMenu(); };
    zoomButton.onClick = [this] { showZoomMenu(); };
    panicButton.onClick = [this] { panic(); };

    setOpaque (true);
    setResizable (true, true);
    setResizeLimits (layout::minWidth, layout::minHeight, layout::maxWidth, layout::maxHeight);
    // setSize comes after every child is added, because the layout it triggers through resized
    // places them all and writes the size back into the settings.
    setSize (settings.width, settings.height);

    // Runs once the window has its size, so a restored notice can take its band in the layout.
    restoreUpdateNotice();
    scheduleUpdateCheck();
}

OrvaneAudioProcessorEditor::~OrvaneAudioProcessorEditor()
{
    // Both timers stop first, so neither callback can reach members that are being destroyed.
    scheduledCheck.stopTimer();
    stopTimer();
    // The process-wide default passes to another open editor, or back to the
    // framework, when defaultLookAndFeel goes.
    setLookAndFeel (nullptr);
}

// Any index outside 0 to kMacroCount - 1 gives nullptr; otherwise the parameter is looked up by
// its id.
juce::RangedAudioParameter* OrvaneAudioProcessorEditor::macroParameter (int index) const
{
    if (index < 0 || index >= ovn::kMacroCount)
        return nullptr;
    return processor.parameters.getParameter (OrvaneAudioProcessor::macroParameterId (index));
}

void OrvaneAudioProcessorEditor::storeSetting (const juce::Identifier& key, const juce::var& value)
{
    ovn::storeViewSetting (processor.uiState, key, value);
}

void OrvaneAudioProcessorEditor::afterPatchLoaded()
{
    // A loaded patch may change the rack's rows and width, so the layout follows the rebuild;
    // polling the preset bar shows the new name.
    rackView.rebuild (true);
    updateLayout();
    presetBar.timerCallback();
    presetBar.repaint();
}

//==============================================================================
void OrvaneAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto header = layout::header (w, h);

    presetBar.setBounds (header.presetBar);
    saveButton.setBounds (header.save);
    undoButton.setBounds (header.undo);
    redoButton.setBounds (header.redo);
    addModuleButton.setBounds (header.addModule);
    rackButton.setBounds (header.rack);
    cablesButton.setBounds (header.cables);
    zoomButton.setBounds (header.zoom);
    panicButton.setBounds (header.panic);

    // With the notice showing, the viewport starts at 58 + 34 = 92, so an 860-pixel window leaves
    // it 768 pixels tall.
    if (notice.isVisible())
        notice.setBounds (0, layout::headerHeight, w, layout::noticeHeight);

    const int top = layout::viewportTop (notice.isVisible());
    viewport.setBounds (0, top, w, std::max (0, h - top));

    // The stored size follows every resize.
    storeSetting (ovn::viewKeys::width, w);
    storeSetting (ovn::viewKeys::height, h);

    // Fit-width scaling depends on the viewport's new width, so layout comes after the viewport's
    // bounds.
    updateLayout();
    repaint();
}

void OrvaneAudioProcessorEditor::updateLayout()
{
    // The rack view's unscaled size; the scale is applied as a transform rather than through its
    // bounds.
    const auto size = rackView.viewSize();
    rackView.setBounds (size);

    // The fitted rack never needs the horizontal scroll bar: it is scaled to
    // the width, or held at the smallest scale and cut off.
    viewport.setScrollBarsShown (true, zoom > 0.0f, false, false);

    // For example, fit width (zoom 0) in a 1400-pixel viewport with a 1388-pixel rack gives (1400
    // - 12) / 1388 = 1.0.
    rackScale = layout::rackScale (zoom, viewport.getWidth(), size.getWidth());
    rackView.setTransform (juce::AffineTransform::scale (rackScale));
    // Rounding up keeps the last scaled pixel inside the scroll range: a 1000-pixel rack at 0.65
    // gives a 650-pixel holder.
    rackHolder.setSize ((int) std::ceil ((float) size.getWidth() * rackScale),
                        (int) std::ceil ((float) size.getHeight() * rackScale));
}

//==============================================================================
void OrvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    // Clamped so that a window shorter than the header never paints below its own bottom edge.
    const int headerBottom = std::min (getHeight(), layout::headerHeight);

    g.fillAll (ovn::palette::background);

    // Most repaints come from the rack below (meters, cables): the header is
    // drawn only when it is part of what needs painting.
    if (! g.getClipBounds().intersects (juce::Rectangle<int> (0, 0, w, headerBottom)))
        return;

    const juce::Rectangle<float> header (0.0f, 0.0f, (float) w, (float) headerBottom);
    g.setGradientFill (juce::ColourGradient (headerTopColour, 0.0f, 0.0f, headerBottomColour, 0.0f, (float) headerBottom, false));
    g.fillRect (header);
    juce::Path area;
    area.addRectangle (header);
    ovn::fillWithTexture (g, area, ovn::grainTexture(), headerGrainOpacity);

    // A faint highlight along the top and a black line on the header's last row.
    if (w > 0)
    {
        g.setColour (ovn::whiteWithAlpha (0x1A));
        g.fillRect (0, 0, w, 1);
        g.setColour (juce::Colours::black);
        g.fillRect (0, layout::headerHeight - 1, w, 1);
    }
    g.setColour (ovn::palette::accent.withAlpha ((juce::uint8) 0xA6));
    g.fillRect (0, headerBottom - 3, w, 1);

    paintTitle (g, w, headerBottom);
}

void OrvaneAudioProcessorEditor::paintTitle (juce::Graphics& g, int width, int headerBottom) const
{
    // With the 58-pixel header, ah = 42, so in any window of ordinary width the disc side s is 42.
    const float aw = (float) std::max (0, width - 28);
    const float ah = (float) std::max (0, headerBottom - 16);
    const float s = std::min (aw, ah);
    const auto floored = [] (float v) { return std::max (0.0f, v); };

    // The logo on a white disc with a soft shadow.
    g.setColour (ovn::blackWithAlpha (0x80));
    // The shadow sits 1 pixel left of and half a pixel below the white disc, which is 2 pixels
    // smaller; floored keeps every size non-negative in tiny windows.
    g.fillEllipse (15.0f, 10.5f, floored (s - 2.0f), floored (ah - 2.0f));
    g.setColour (juce::Colours::white);
    g.fillEllipse (16.0f, 10.0f, floored (s - 4.0f), floored (ah - 4.0f));
    if (logo.isValid())
        g.drawImage (logo, { 15.0f, 9.0f, floored (s - 2.0f), floored (ah - 2.0f) }, juce::RectanglePlacement::centred);

    // In a wide window gap = 12, so the text starts at x = 14 + 42 + 12 = 68.
    const float gap = std::min (aw - s, 12.0f);
    const float x = 14.0f + s + gap;
    const float textWidth = aw - s - gap;

    g.setColour (ovn::palette::ink);
    g.setFont (ovn::uiFont (25.0f).withExtraKerningFactor (0.12f));
    // The title takes the top 68 % of ah (28.56 pixels). The subtitle starts at 8 + 0.66 × 42 =
    // 35.72 and is 14.28 pixels tall.
    ovn::drawTextLine (g, "ORVANE", { x, 10.0f, textWidth, floored (0.68f * ah) }, juce::Justification::centredLeft);

    g.setColour (ovn::palette::accent);
    g.setFont (ovn::uiFont (10.5f).withExtraKerningFactor (0.3f));
    ovn::drawTextLine (g, "BY MIREFOLD", { x, 8.0f + 0.66f * ah, textWidth, floored (ah - 0.66f * ah) },
                       juce::Justification::topLeft);
}

//==============================================================================
void OrvaneAudioProcessorEditor::undo()
{
    // A half-drawn cable is dropped before the rack's history moves.
    rackView.cancelPendingCable();
    processor.rack.undo();
    afterUndoOrRedo();
}

void OrvaneAudioProcessorEditor::redo()
{
    rackView.cancelPendingCable();
    processor.rack.redo();
    afterUndoOrRedo();
}

void OrvaneAudioProcessorEditor::afterUndoOrRedo()
{
    rackView.rebuild (true);
    updateLayout();
    // A step across a patch load brings back that patch's name.
    presetBar.timerCallback();
}

bool OrvaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // isCommandDown covers Ctrl on Windows and Linux and Cmd on macOS. Returning false passes
    // every other key on to the parent components.
    if (! key.getModifiers().isCommandDown() || (code != 'Z' && code != 'z'))
        return false;

    if (key.getModifiers().isShiftDown())
        redo();
    else
        undo();
    return true;
}

void OrvaneAudioProcessorEditor::panic()
{
    processor.panic();
}

// Polled rather than notified, so the arrows can lag a rack change by up to 100 ms.
void OrvaneAudioProcessorEditor::timerCallback()
{
    undoButton.setEnabled (processor.rack.canUndo());
    redoButton.setEnabled (processor.rack.canRedo());
}
