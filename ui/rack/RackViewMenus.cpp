// The rack view's popup menus: the add-module menu of empty rack space, the
// module menu of a panel and the jack menu of a jack. Each is built anew when
// it opens, shown asynchronously and answered through the same handler a test
// calls; an answer that arrives after the view has gone does nothing.

#include "RackView.h"

#include "JackMenuModel.h"
#include "ModulePanel.h"
#include "engine/ModuleRegistry.h"

namespace ovn
{
namespace
{
    // Builds the menu recursively: a submenu entry converts its own subItems the same way, and
    // each plain item keeps its model id as the menu's result. handleJackMenuChoice therefore
    // receives exactly the id from the model.
    juce::PopupMenu toPopupMenu (const std::vector<JackMenuItem>& items)
    {
        juce::PopupMenu menu;
        for (const auto& item : items)
        {
            switch (item.kind)
            {
                case JackMenuItem::header:    menu.addSectionHeader (item.text); break;
                case JackMenuItem::separator: menu.addSeparator(); break;
                case JackMenuItem::submenu:   menu.addSubMenu (item.text, toPopupMenu (item.subItems), item.enabled); break;
                case JackMenuItem::item:      menu.addItem (item.id, item.text, item.enabled, item.ticked); break;
            }
        }
        return menu;
    }
}

void RackView::showAsyncMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                    const juce::String& message)
{
    // Returns at once; the box has a single OK button and no callback.
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK");
}

ModulePtr RackView::moduleInRack (const Module& module) const
{
    // A menu stays open while the keyboard still works: an undo may have
    // taken its module away and handed the id to another one.
    auto live = rack.getModule (module.id);
    // A module of the same type that took over the id counts as the same module here. A module of
    // another type under that id yields nullptr.
    return live != nullptr && live->info.typeId == module.info.typeId ? live : nullptr;
}

//==============================================================================
int RackView::addModule (const juce::String& typeId, int row, int hp, bool exact)
{
    const auto* info = findModuleInfo (typeId);
    // An unknown type id returns 0 without a message and without a rebuild.
    if (info == nullptr)
        return 0;

    int id = 0;
    {
        // The free-space test and the add see the same rack.
        const juce::ScopedLock sl (rack.getLock());
        // With exact set and the cells free, the module goes exactly there. Otherwise
        // addModuleNear searches for room near that cell, and 0 from either call means no room was
        // found.
        id = exact && rack.isSpaceFree (row, hp, info->widthHP) ? rack.addModule (typeId, row, hp)
                                                                : rack.addModuleNear (typeId, row, hp);
    }

    if (id == 0 && showMessage)
        showMessage (juce::MessageBoxIconType::InfoIcon, rackFullTitle(),
                     "There's no room for the " + info->shortName + " (" + juce::String (info->widthHP)
                         + " HP). Make the rack bigger in the RACK menu, or remove a module.");
    // Rebuilds even when nothing was added.
    rebuild (true);
    return id;
}

juce::PopupMenu RackView::buildAddModuleMenu()
{
    const auto& catalogue = moduleCatalogue();

    juce::StringArray categories;
    // Categories keep the order in which they first appear in the catalogue.
    for (const auto* info : catalogue)
        categories.addIfNotAlreadyThere (info->category);

    juce::PopupMenu menu;
    menu.addSectionHeader ("ADD A MODULE");
    for (const auto& category : categories)
    {
        menu.addSectionHeader (category.toUpperCase());
        // Item ids are the catalogue index plus one, because a result of 0 means the menu was
        // dismissed. The third entry gets id 3, and handleAddModuleMenu maps that back to
        // catalogue[2].
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i]->category == category)
                menu.addItem ((int) i + 1, catalogue[i]->shortName + "   " + juce::String (catalogue[i]->widthHP) + " HP");
    }
    return menu;
}

void RackView::showAddModuleMenu (juce::Point<int> point)
{
    // The SafePointer turns null if the view is deleted before the answer comes, and the click
    // point is captured by value.
    buildAddModuleMenu().showMenuAsync (juce::PopupMenu::Options(),
                                        [safe = juce::Component::SafePointer<RackView> (this), point] (int result)
                                        {
                                            if (safe != nullptr)
                                                safe->handleAddModuleMenu (point, result);
                                        });
}

void RackView::handleAddModuleMenu (juce::Point<int> point, int result)
{
    const auto& catalogue = moduleCatalogue();
    // Also rejects any result outside the catalogue's id range.
    if (result < 1 || result > (int) catalogue.size())
        return;   // dismissed

    const auto& info = *catalogue[(size_t) result - 1];
    // The cell is chosen for the module's width. Passing exact means a free cell is used as it
    // stands, and a taken one falls back to the nearest room.
    const auto cell = cellAt (point.toFloat(), info.widthHP);
    addModule (info.typeId, cell.row, cell.hp, true);
}

//==============================================================================
juce::PopupMenu RackView::buildModuleMenu (const Module& module)
{
    const auto& info = module.info;
    juce::PopupMenu menu;
    menu.addSectionHeader (info.shortName + "  " + info.title);
    menu.addItem (helpItem, "What does this module do?");
    menu.addSeparator();
    // Offered only to modules with a non-empty user file wildcard. The handler checks this again
    // on the live module.
    if (module.getUserFileWildcard().isNotEmpty())
        menu.addItem (loadItem, "Load a wavetable (.wav)...");
    menu.addItem (duplicateItem, "Duplicate");
    menu.addItem (resetItem, "Reset all knobs");
    menu.addSeparator();
    menu.addItem (removeItem, "Remove " + info.shortName);
    return menu;
}

void RackView::showModuleMenu (ModulePanel& panel)
{
    // The lambda captures the module pointer rather than the panel, so the answer can still be
    // matched against the rack after an undo.
    buildModuleMenu (panel.getModule())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&panel),
                        [safe = juce::Component::SafePointer<RackView> (this), module = panel.getModulePtr()] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleModuleMenu (module, result);
                        });
}

void RackView::handleModuleMenu (const ModulePtr& module, int result)
{
    // A result of 0 or less means the menu was dismissed.
    if (module == nullptr || result <= 0)
        return;
    const auto live = moduleInRack (*module);
    if (live == nullptr)
        return;

    switch (result)
    {
        case removeItem:    rack.removeModule (live->id); break;
        case duplicateItem: duplicateModule (*live); break;
        case resetItem:     resetAllKnobs (*live); break;
        case loadItem:
            if (live->getUserFileWildcard().isNotEmpty())
                chooseWavetable (live);
            break;
        case helpItem:
            if (const auto* panel = panelFor (live->id))
                showModuleHelp (*panel);
            break;
        // Unknown ids return here, before the rebuild.
        default: return;
    }
    rebuild (true);
}

int RackView::duplicateModule (const Module& module)
{
    const auto& info = module.info;
    int row = 0, hp = 0;
    {
        const juce::ScopedLock sl (rack.getLock());
        // The position is read only when the slot holds this very object. Otherwise row and hp
        // stay 0, and the search starts at the first cell. A module at row 1, hp 10, 8 HP wide
        // asks for row 1, hp 18, just to its right.
        if (const auto* slot = findSlot (rack.getModules(), module.id); slot != nullptr && slot->module.get() == &module)
        {
            row = slot->row;
            hp = slot->hp + info.widthHP;
        }
    }

    int copy = 0;
    {
        // The copy and its settings are one step: an undo takes the copy away.
        const Rack::EditScope edit (rack);
        copy = rack.addModuleNear (info.typeId, row, hp);
        // Settings are copied only when getModule finds the copy. They are copied index by index,
        // so both modules must share one parameter layout.
        if (const auto added = rack.getModule (copy))
            for (int i = 0; i < module.paramCount(); ++i)
                added->setParam (i, module.getParam (i));   // a value that is not a number becomes the default
    }

    // A copy of 0 means addModuleNear found no room.
    if (copy == 0 && showMessage)
        showMessage (juce::MessageBoxIconType::InfoIcon, rackFullTitle(),
                     "There's no room for another " + info.shortName + ". Make the rack bigger in the RACK menu.");
    return copy;
}

void RackView::resetAllKnobs (Module& module)
{
    {
        // A scope rather than a snapshot first: a module already at its
        // defaults leaves no empty step behind.
        const Rack::EditScope edit (rack);
        // Each parameter is set to the default given by the module's info, at the same index.
        for (int i = 0; i < module.paramCount(); ++i)
            module.setParam (i, module.info.params[(size_t) i].defaultValue);
    }
    // Counts the edit even when every knob was already at its default. The panel is refreshed so
    // its controls show the new values.
    rack.countEdit();
    if (auto* panel = panelFor (module.id))
        panel->refresh();
}

//==============================================================================
juce::PopupMenu RackView::buildJackPopupMenu (const JackMenuModel& model)
{
    return toPopupMenu (model.items);
}

void RackView::showJackMenu (JackComponent& jack)
{
    // The jack is identified by module id, direction and port. A model with no items opens no
    // menu.
    auto model = buildJackMenu (rack, { jack.getModuleId(), jack.isOutputJack(), jack.getPortIndex() });
    if (model.items.empty())
        return;

    // The popup is built from the model before the model is moved into the callback. The object
    // expression of the call is evaluated before its arguments, so the menu never reads a
    // moved-from model.
    buildJackPopupMenu (model).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&jack),
                                              [safe = juce::Component::SafePointer<RackView> (this),
                                               model = std::move (model)] (int result)
                                              {
                                                  if (safe != nullptr)
                                                      safe->handleJackMenu (model, result);
                                              });
}

void RackView::handleJackMenu (const JackMenuModel& model, int result)
{
    if (result <= 0)
        return;

    // handleJackMenuChoice makes the rack change itself. It returns only what the view still has
    // to show.
    switch (handleJackMenuChoice (rack, model, result))
    {
        case JackMenuOutcome::showHelp:
            // Only while the jack is still there: its panel shows a module of that type.
            if (const auto* panel = panelFor (model.jack.moduleId); panel != nullptr && panel->getInfo().typeId == model.typeId)
                showModuleHelp (*panel);
            break;
        case JackMenuOutcome::rackFull:
            if (showMessage)
                showMessage (juce::MessageBoxIconType::InfoIcon, rackFullTitle(), jackMenuRackFullMessage());
            break;
        case JackMenuOutcome::nothing:
        case JackMenuOutcome::done:
            break;
    }
    // Rebuilds after every answered choice, including those that changed nothing.
    rebuild (true);
}

} // namespace ovn
