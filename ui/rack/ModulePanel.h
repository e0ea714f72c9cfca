#pragma once

// The front panel of one module: its faceplate, and one child per display,
// parameter, die and jack of the module's descriptor, each at the position the
// descriptor gives in millimetres. The panel knows no module type: all it
// shows comes from the descriptor and the module's atomic values. It starts
// module drags, opens the module menu and takes wavetable files dropped on it.

#include "Controls.h"
#include "Displays.h"
#include "JackAndDice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ovn
{

class RackView;

class ModulePanel final : public juce::Component,
                          public juce::FileDragAndDropTarget
{
public:
    // What shows round the faceplate's rounded corners.
    static inline const juce::Colour panelBackground { 0xFF0B0B0D };

    ModulePanel (RackView& rackView, ModulePtr module);
    ~ModulePanel() override;

    RackView& getRackView() const noexcept { return rackView; }
    Rack& getRack() const noexcept;
    Module& getModule() const noexcept { return *module; }
    const ModulePtr& getModulePtr() const noexcept { return module; }
    const ModuleInfo& getInfo() const noexcept { return module->info; }
    juce::Colour getColour() const noexcept { return juce::Colour (module->info.colour); }

    // Every 33 ms from the rack view: controls and displays repaint what changed.
    void refresh();

    // The dice action: the module randomises one part in one undo step, the
    // host macros that follow its parameters move with it.
    void randomise (int part, int mode);

    // A press anywhere on the panel, its controls included, while a cable is
    // in hand lets go of the cable and does nothing else. Each control's
    // press asks this first; true when the press was spent so.
    bool pressLetsGoOfCable();

    JackComponent* findJack (bool isOutput, int index) const;
    // The jack's centre in the rack view's coordinates: the panel's position
    // plus 3 x the jack's position in millimetres; the panel's own position
    // for a jack the module does not have.
    juce::Point<float> jackCentre (bool isOutput, int index) const;

    const std::vector<std::unique_ptr<ControlComponent>>& getControls() const noexcept { return controls; }
    const std::vector<std::unique_ptr<JackComponent>>& getJacks() const noexcept { return jacks; }
    const std::vector<std::unique_ptr<DiceComponent>>& getDice() const noexcept { return dice; }
    const std::vector<std::unique_ptr<DisplayComponent>>& getDisplays() const noexcept { return displays; }

    // The panel as the rack view shows it, faceplate and children together,
    // rendered at the display's scale: the view blits it, and a child that
    // changes has only its own area painted again into it. Empty until the
    // panel is first painted inside the view.
    const juce::Image& getPicture() const noexcept;
    // Whether the next paint at this scale renders the picture whole.
    bool needsWholePicture (float scale) const;
    // Starts the picture from a blank plate (drawPanelBlank at this scale)
    // drawn elsewhere: the next paint prints the markings and the controls on it.
    void startPictureFrom (const juce::Image& blank, float scale);
    // Renders now what the next paint at this scale would add to the picture.
    void updatePicture (float scale);
    bool isDropHighlighted() const noexcept { return dropHighlight; }

    //==== juce::Component ====
    // The faceplate, drawn whole (the picture keeps it): only what the clip
    // reaches is drawn.
    void paint (juce::Graphics& g) override;
    void moved() override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    //==== juce::FileDragAndDropTarget ====
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    class Picture;

    RackView& rackView;
    const ModulePtr module;
    bool dropHighlight = false;
    Picture* picture = nullptr;   // owned by the component as its cached image
    bool paintingOnBlank = false;  // the picture already holds the blank plate
    std::vector<std::unique_ptr<ControlComponent>> controls;
    std::vector<std::unique_ptr<JackComponent>> jacks;
    std::vector<std::unique_ptr<DiceComponent>> dice;
    juce::Random random;
    std::vector<std::unique_ptr<DisplayComponent>> displays;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePanel)
};

// Whether a file name matches a wildcard list such as "*.wav;*.aif;*.aiff",
// ignoring case.
bool matchesFilePatterns (const juce::String& fileName, const juce::String& wildcards);

} // namespace ovn
