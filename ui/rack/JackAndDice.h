#pragma once

// Two small panel components that are not parameter controls: the jack (a
// patch socket that hands its mouse events to the rack view, which owns the
// cable editing) and the dice button (randomises one part of the module and
// tumbles for a moment; its menu offers the randomisation modes).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class ModulePanel;

class JackComponent final : public juce::Component
{
public:
    JackComponent (ModulePanel& panel, bool isOutput, int portIndex);

    ModulePanel& getPanel() const noexcept { return panel; }
    bool isOutputJack() const noexcept { return isOutput; }
    int getPortIndex() const noexcept { return portIndex; }
    int getModuleId() const noexcept;

    // The component is larger than the socket so that the glow around it is
    // painted whole; the mouse is only taken on the socket, in the panel's
    // coordinates here.
    juce::Rectangle<int> getSocketBounds() const noexcept { return socketArea; }
    bool hitTest (int x, int y) override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    ModulePanel& panel;
    const bool isOutput;
    const int portIndex;
    juce::Rectangle<int> socketArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackComponent)
};

//==============================================================================
class DiceComponent final : public juce::Component,
                            private juce::Timer
{
public:
    DiceComponent (ModulePanel& panel, int part);

    // Randomises the part with a mode of its menu and starts the tumble.
    void roll (int mode);

    // The mode menu: a header, then one item per mode (ids 1..n).
    juce::PopupMenu buildMenu() const;
    void menuChosen (int result);

    int getFace() const noexcept { return face; }
    float getTilt() const noexcept { return tilt; }
    bool isRolling() const noexcept { return isTimerRunning(); }
    // One 25 ms step of the tumble: a new face and tilt.
    void advanceTumble();

    static constexpr int tumbleTicks = 8;
    static constexpr int tumbleMillis = 25;

    // Whether the mouse rests on the die: its outline shows then.
    bool isHovered() const noexcept { return hovered; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { advanceTumble(); }

    ModulePanel& panel;
    const int part;
    int face;
    int ticksLeft = 0;
    float tilt = -0.12f;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceComponent)
};

} // namespace ovn
