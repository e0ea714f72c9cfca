#pragma once

// The patch browser in the editor's header: a dark screen with the current
// preset's category and name (marked "  *" while edited), a star that adds it
// to the favourites, two arrows that step through the patch library, and the
// patch menu on a click anywhere else. Message thread only; the editor sets
// the bounds (32 pixels high) and the three callbacks.

#include "PatchLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OrvaneAudioProcessor;

class PresetBar : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::Timer
{
public:
    explicit PresetBar (OrvaneAudioProcessor& processor);
    ~PresetBar() override;

    // Called after the bar has loaded a patch: the editor rebuilds the rack
    // view, lays itself out and repaints the bar.
    std::function<void()> onPatchLoaded;

    // "Save patch..." and "Open a patch file...": the editor's dialogs.
    std::function<void()> onSave;
    std::function<void()> onOpen;

    // Item ids of the patch menu; library entries are libraryIdBase + their index.
    enum MenuId
    {
        starterPatchId = 1,
        emptyRackId = 2,
        savePatchId = 3,
        openPatchId = 4,
        showFolderId = 5,
        basicPolysynthId = 6,
        libraryIdBase = 1000,
        favouritesHintId = -1
    };

    // The patch menu and the library listing its ids refer to.
    struct PresetMenu
    {
        juce::PopupMenu menu;
        std::vector<ovn::PatchEntry> list;
    };

    // Reads the library and the favourites and builds the menu, marking the
    // current preset.
    PresetMenu buildPresetMenu() const;

    // Builds and shows the patch menu; the answer arrives later through
    // presetMenuChosen, and only while the bar still exists.
    void showPresetMenu();

    // Carries out a menu answer; ids from libraryIdBase on index list (the
    // library as the menu showed it). 0 (dismissed) and unknown ids do nothing.
    void presetMenuChosen (int resultId, const std::vector<ovn::PatchEntry>& list);

    // Loads the previous (-1) or next (+1) library entry, wrapping at both ends.
    void stepPreset (int direction);

    // Only patches the library lists can be starred: the FAVORITES menu
    // lists nothing else. Not the built-in ones (no category), nor a patch
    // saved or opened outside the patch folder.
    bool hasStar() const;

    // The name as painted: the preset name, plus "  *" while edited.
    juce::String displayedName() const;

    // The text row as painted: the category (upper case) and then the name,
    // together centred in the room between the arrows and the star. A row
    // too long for that room fills it and ends in "..." inside it: the name
    // is shortened after the whole category, or, where the category leaves
    // no room for the name's ellipsis, the category is shortened instead
    // and the name left out.
    struct TextRow
    {
        juce::String category, name;
        float x = 0.0f;               // where the category starts
        float categoryWidth = 0.0f;   // with the gap before the name, when one follows
        float nameWidth = 0.0f;
    };
    TextRow textRow() const;
    // The room the text row may fill, from its left to its right end in the bar.
    juce::Range<float> textRoom() const;

    // Whether the star is drawn filled: a favourite (as last read from the
    // favourites file) that can be starred.
    bool showsFavourite() const { return favourite && hasStar(); }

    // Where the pieces sit, in the bar's own coordinates.
    juce::Rectangle<float> starHitBox() const;
    bool isInLeftArrow (juce::Point<float> position) const;
    bool isInRightArrow (juce::Point<float> position) const;

    // How the bar reaches outside itself: the framework's asynchronous popup
    // menu and the system's file browser. Tests put their own here.
    std::function<void (const juce::PopupMenu&, std::function<void (int)> answer)> launchMenu;
    std::function<void (const juce::File& folder)> revealFolder;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Every 125 ms: repaints when the preset or its edited state changed.
    void timerCallback() override;

private:
    bool showsCurrentPreset() const;
    void refreshFromProcessor();
    void loadedThroughTheBar();
    void toggleStar();

    OrvaneAudioProcessor& processor;
    // What the bar last showed, compared as they are: joining them into a
    // favourite key on every tick would copy a long name eight times a second.
    juce::String lastCategory, lastName;
    bool edited = false;
    bool favourite = false;
    bool starHover = false;
    // Whether the library lists the preset last checked: read from disk only
    // when the preset changes or is loaded or saved again.
    struct LibraryCheck
    {
        juce::String category, name;
        int stamp = 0;
    };
    mutable LibraryCheck libraryCheck { {}, {}, -1 };
    mutable bool inLibrary = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
