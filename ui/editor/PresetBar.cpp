#include "PresetBar.h"

#include "SettingsFiles.h"
#include "engine/AppFolders.h"
#include "engine/PluginProcessor.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/PanelArt.h"

#include <unordered_set>

namespace
{
    using ovn::palette::accent;
    using ovn::palette::dim;
    using ovn::palette::ink;

    constexpr int refreshIntervalMs = 125;

    // The text keeps clear of the arrows and the star: 50 pixels each side.
    constexpr float textInset = 50.0f;
    constexpr float categoryGap = 12.0f;
    constexpr float arrowZone = 28.0f;

    // The widest a patch name or a category may take in the patch menu.
    constexpr float menuTextWidth = 360.0f;

    constexpr float starCentreFromRight = 41.0f;
    constexpr float starOuterRadius = 7.5f;
    constexpr float starInnerRadius = 3.15f;
    constexpr float starHitMargin = 4.0f;

    const juce::String editedMark ("  *");

    juce::String editedMarkOf (const OrvaneAudioProcessor& processor)
    {
        return processor.isPresetEdited() ? editedMark : juce::String();
    }

    juce::String starCharacter()
    {
        return juce::String::charToString ((juce::juce_wchar) 0x2605);
    }

    bool isCurrent (const ovn::PatchEntry& entry, const juce::String& category, const juce::String& name)
    {
        return entry.category == category && entry.name == name;
    }

    juce::Font categoryFont()  { return ovn::uiFont (10.0f).withExtraKerningFactor (0.2f); }
    juce::Font nameFont()      { return ovn::uiFont (15.0f); }

    juce::Path starPath (float w, float h)
    {
        juce::Path star;
        // The framework measures the first point's angle from 12 o'clock, so 0
        // stands the star upright, one point to the top.
        star.addStar ({ w - starCentreFromRight, h * 0.5f }, 5, starInnerRadius, starOuterRadius, 0.0f);
        return star;
    }

    juce::Path triangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        juce::Path p;
        p.addTriangle (a, b, c);
        return p;
    }
}

PresetBar::PresetBar (OrvaneAudioProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimer (refreshIntervalMs);
}

PresetBar::~PresetBar() = default;

//==============================================================================
bool PresetBar::hasStar() const
{
    const auto category = processor.getPresetCategory();
    if (category.isEmpty())
        return false;

    // Asked again whenever the preset changes, and after every load or save
    // (the processor's clean stamp moves), which may name the same preset
    // from another file. Painting asks too: the texts are compared, never
    // joined, as a name may be of any length.
    const auto name = processor.getPresetName();
    const int stamp = processor.cleanStamp.load();
    if (category != libraryCheck.category || name != libraryCheck.name || stamp != libraryCheck.stamp)
    {
        libraryCheck = { category, name, stamp };
        inLibrary = ovn::findPatchEntry (ovn::scanPatchLibrary(), category, name) >= 0;
    }
    return inLibrary;
}

juce::String PresetBar::displayedName() const
{
    return processor.getPresetName() + editedMarkOf (processor);
}

bool PresetBar::showsCurrentPreset() const
{
    return processor.isPresetEdited() == edited
        && processor.getPresetName() == lastName
        && processor.getPresetCategory() == lastCategory;
}

juce::Rectangle<float> PresetBar::starHitBox() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float size = 2.0f * starOuterRadius;
    return juce::Rectangle<float> (w - starCentreFromRight - starOuterRadius, h * 0.5f - starOuterRadius, size, size)
               .expanded (starHitMargin);
}

bool PresetBar::isInLeftArrow (juce::Point<float> position) const
{
    return position.x < arrowZone;
}

bool PresetBar::isInRightArrow (juce::Point<float> position) const
{
    return position.x > (float) getWidth() - arrowZone;
}

//==============================================================================
void PresetBar::timerCallback()
{
    if (showsCurrentPreset())
        return;

    refreshFromProcessor();
    repaint();
}

// The favourites file is read only here, when the preset or its edited state
// changed, so the idle timer never touches the disk.
void PresetBar::refreshFromProcessor()
{
    lastCategory = processor.getPresetCategory();
    lastName = processor.getPresetName();
    edited = processor.isPresetEdited();
    favourite = ovn::isFavourite (processor.getPresetCategory(), processor.getPresetName());
}

void PresetBar::loadedThroughTheBar()
{
    // The star follows the new preset at once rather than on the next tick.
    refreshFromProcessor();
    repaint();
    if (onPatchLoaded)
        onPatchLoaded();
}

//==============================================================================
juce::Range<float> PresetBar::textRoom() const
{
    const float available = std::max ((float) getWidth() - 1.0f - 2.0f * textInset, 0.0f);
    return { textInset + 0.5f, textInset + 0.5f + available };
}

PresetBar::TextRow PresetBar::textRow() const
{
    const float available = textRoom().getLength();
    const auto category = processor.getPresetCategory();
    const auto catFont = categoryFont();
    const auto nFont = nameFont();

    // Only as much of either text as can fill the row is measured and laid
    // out; a name cut there still ends in an ellipsis, and the mark after it
    // is cut off as it would be after the whole name.
    TextRow row;
    row.category = ovn::startThatFills (category, catFont, available, ovn::LetterCase::upper);
    row.name = ovn::startThatFills (processor.getPresetName(), nFont, available) + editedMarkOf (processor);
    row.categoryWidth = category.isEmpty() ? 0.0f : catFont.getStringWidthFloat (row.category) + categoryGap;
    row.nameWidth = nFont.getStringWidthFloat (row.name);

    const float whole = row.categoryWidth + row.nameWidth;
    if (whole <= available)
    {
        row.x = textRoom().getStart() + (available - whole) * 0.5f;
        return row;
    }

    // Too long: the row fills the room from its left end and says so with
    // an ellipsis before the star, never cut short without one.
    row.x = textRoom().getStart();
    const float nameRoom = available - row.categoryWidth;
    if (category.isEmpty() || nameRoom >= nFont.getStringWidthFloat ("..."))
    {
        row.name = ovn::shortenedToFit (row.name, nFont, nameRoom);
        row.nameWidth = nFont.getStringWidthFloat (row.name);
        return row;
    }

    row.category = ovn::cutWithEllipsis (row.category, catFont, available);
    row.categoryWidth = catFont.getStringWidthFloat (row.category);
    row.name = {};
    row.nameWidth = 0.0f;
    return row;
}

//==============================================================================
void PresetBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float rowHeight = std::max (h - 1.0f, 0.0f);

    ovn::drawDisplayBackground (g, { 0.5f, 0.5f, std::max (w - 1.0f, 0.0f), rowHeight }, 6.0f);

    // Both texts are already as short as their room: drawn as they are,
    // never curtailed again.
    const auto row = textRow();
    g.setColour (accent);
    g.setFont (categoryFont());
    ovn::drawTextLine (g, row.category, { row.x, 1.5f, row.categoryWidth, rowHeight }, juce::Justification::centredLeft);
    g.setColour (ink);
    g.setFont (nameFont());
    ovn::drawTextLine (g, row.name, { row.x + row.categoryWidth, 1.5f, row.nameWidth, rowHeight },
                       juce::Justification::centredLeft);

    const auto star = starPath (w, h);
    if (showsFavourite())
    {
        g.setColour (accent);
        g.fillPath (star);
    }
    else
    {
        g.setColour (! hasStar() ? dim.withAlpha (0.3f) : (starHover ? accent : dim));
        g.strokePath (star, ovn::roundedStroke (1.3f));
    }

    const float yc = (h - 1.0f) * 0.5f + 0.5f;
    const float xl = 14.8f;
    const float xr = (w - 1.0f) + 0.5f - 14.3f;
    g.setColour (dim);
    g.fillPath (triangle ({ xl + 2.7f, yc - 4.5f }, { xl + 2.7f, yc + 4.5f }, { xl - 3.15f, yc }));
    g.fillPath (triangle ({ xr - 2.7f, yc - 4.5f }, { xr - 2.7f, yc + 4.5f }, { xr + 3.15f, yc }));
}

//==============================================================================
void PresetBar::mouseMove (const juce::MouseEvent& e)
{
    const bool over = hasStar() && starHitBox().contains (e.position);
    if (over == starHover)
        return;

    starHover = over;
    if (! over)
        setTooltip ({});
    else
        setTooltip (favourite ? "Remove from favourites" : "Add to favourites (listed under FAVORITES)");
    repaint();
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    starHover = false;
    repaint();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    if (starHitBox().contains (e.position))
        toggleStar();
    else if (isInLeftArrow (e.position))
        stepPreset (-1);
    else if (isInRightArrow (e.position))
        stepPreset (+1);
    else
        showPresetMenu();
}

void PresetBar::toggleStar()
{
    if (! hasStar())
        return;

    // The favourites file copes with a file it cannot use (it is moved aside,
    // never overwritten) or cannot open (it is left alone, and the star stays
    // unset); the star shows whatever the file now says.
    favourite = ovn::toggleFavourite (processor.getPresetCategory(), processor.getPresetName());
    repaint();
}

//==============================================================================
void PresetBar::stepPreset (int direction)
{
    const auto list = ovn::scanPatchLibrary();
    const int index = ovn::steppedPatchIndex (ovn::findPatchEntry (list, processor.getPresetCategory(),
                                                                   processor.getPresetName()),
                                              direction, (int) list.size());
    if (index < 0)
        return;

    if (processor.loadPatchFile (list[(size_t) index].file))
        loadedThroughTheBar();
}

PresetBar::PresetMenu PresetBar::buildPresetMenu() const
{
    PresetMenu result;
    result.list = ovn::scanPatchLibrary();
    // Looked up once per library entry: a hash set, so a long list of
    // favourites in a large library stays linear.
    const auto favouriteKeys = ovn::loadFavourites();
    const std::unordered_set<juce::String> favourites (favouriteKeys.begin(), favouriteKeys.end());
    const auto category = processor.getPresetCategory();
    const auto name = processor.getPresetName();
    const auto& list = result.list;

    const auto isFavouriteEntry = [&favourites] (const ovn::PatchEntry& entry)
    {
        return favourites.count (ovn::favouriteKey (entry.category, entry.name)) > 0;
    };

    // A name or category is shortened for the menu only; ids, ticks and
    // favourites go by the whole text.
    const auto menuFont = getLookAndFeel().getPopupMenuFont();
    const auto label = [&menuFont] (const juce::String& text) { return ovn::shortenedToFit (text, menuFont, menuTextWidth); };

    // Only favourites that are still in the library are offered: a deleted
    // file has no entry, so it drops out here.
    juce::PopupMenu favouritesMenu;
    for (size_t i = 0; i < list.size(); ++i)
        if (isFavouriteEntry (list[i]))
            favouritesMenu.addItem (libraryIdBase + (int) i, label (list[i].name) + "   (" + label (list[i].category) + ")",
                                    true, isCurrent (list[i], category, name));

    if (favouritesMenu.getNumItems() == 0)
        favouritesMenu.addItem (favouritesHintId, "Click the star next to a patch name to add it here", false);

    auto& menu = result.menu;
    menu.addSubMenu (starCharacter() + " FAVORITES", favouritesMenu);
    menu.addSeparator();

    for (size_t first = 0; first < list.size();)
    {
        const auto& sectionCategory = list[first].category;
        juce::PopupMenu section;
        size_t i = first;
        for (; i < list.size() && list[i].category == sectionCategory; ++i)
            section.addItem (libraryIdBase + (int) i,
                             (isFavouriteEntry (list[i]) ? starCharacter() + " " : juce::String()) + label (list[i].name),
                             true, isCurrent (list[i], category, name));

        menu.addSubMenu (label (sectionCategory), section, true, nullptr, sectionCategory == category);
        first = i;
    }

    menu.addSeparator();
    menu.addItem (starterPatchId, "Starter Patch");
    menu.addItem (basicPolysynthId, "Basic Polysynth");
    menu.addItem (emptyRackId, "Empty Rack");
    menu.addSeparator();
    menu.addItem (savePatchId, "Save patch...");
    menu.addItem (openPatchId, "Open a patch file...");
    menu.addItem (showFolderId, "Show the patch folder");
    return result;
}

void PresetBar::showPresetMenu()
{
    auto built = buildPresetMenu();

    // The answer resolves ids against the library as this menu showed it,
    // not a later scan, and is dropped when the bar has gone meanwhile.
    auto answer = [safeBar = juce::Component::SafePointer<PresetBar> (this),
                   list = std::move (built.list)] (int id)
    {
        if (auto* bar = safeBar.getComponent())
            bar->presetMenuChosen (id, list);
    };

    if (launchMenu)
        launchMenu (built.menu, std::move (answer));
    else
        built.menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), std::move (answer));
}

void PresetBar::presetMenuChosen (int id, const std::vector<ovn::PatchEntry>& list)
{
    if (id >= libraryIdBase)
    {
        const auto index = (size_t) (id - libraryIdBase);
        if (index < list.size() && processor.loadPatchFile (list[index].file))
            loadedThroughTheBar();
        return;
    }

    switch (id)
    {
        case starterPatchId:    processor.loadStarterPatch();    loadedThroughTheBar(); break;
        case basicPolysynthId:  processor.loadBasicPolysynth();  loadedThroughTheBar(); break;
        case emptyRackId:       processor.loadEmptyRack();       loadedThroughTheBar(); break;
        case savePatchId:       if (onSave) onSave(); break;
        case openPatchId:       if (onOpen) onOpen(); break;

        case showFolderId:
        {
            const auto folder = ovn::patchFolder();
            if (folder == juce::File())
                break;
            if (revealFolder)
                revealFolder (folder);
            else
                folder.revealToUser();
            break;
        }

        default: break;   // dismissed (0), the disabled hint, or anything unknown
    }
}
