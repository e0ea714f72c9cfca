#pragma once

// A real processor and its editor, without a window, on an application folder
// of its own. Everything the editor sends outside is caught here: the menus
// it opens (answered by the test), its message boxes, the links it opens and
// the dialogs of its patch files. Its update checker asks a loopback address
// where nobody answers, unless the test gives it a server of its own.

#include "engine/PluginProcessor.h"
#include "support/AppFolderScope.h"
#include "support/MessagePump.h"
#include "ui/editor/Editor.h"
#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ovn::test
{

// One line of a popup menu as a test reads it.
struct MenuLine
{
    juce::String text;
    int id = 0;
    bool ticked = false, enabled = true, header = false, separator = false;
    const juce::PopupMenu* subMenu = nullptr;
};

inline std::vector<MenuLine> menuLines (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.text, item.itemID, item.isTicked, item.isEnabled, item.isSectionHeader,
                           item.isSeparator, item.subMenu.get() });
    }
    return lines;
}

// The ids of the ticked items of a menu (not of its submenus).
inline std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& line : menuLines (menu))
        if (line.ticked)
            ids.push_back (line.id);
    return ids;
}

// The first line with this text, or a line with id 0 and no text.
inline MenuLine lineWithText (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto& line : menuLines (menu))
        if (line.text == text)
            return line;
    return {};
}

class EditorRig
{
public:
    struct ShownMenu
    {
        juce::PopupMenu menu;
        juce::Component* button = nullptr;
        std::function<void (int)> answer;
    };

    struct Message
    {
        juce::String title, text;
    };

    // The processor is set up by prepare (before the editor opens).
    explicit EditorRig (const std::function<void (OrvaneAudioProcessor&)>& prepare = {})
    {
        processor.updateChecker = updates::Checker::create (deadAddress);
        if (prepare)
            prepare (processor);
        open();
    }

    ~EditorRig() { editor.reset(); }

    // Opens the editor (again), with every outside effect caught.
    OrvaneAudioProcessorEditor& open()
    {
        editor.reset();
        editor = std::make_unique<OrvaneAudioProcessorEditor> (processor);
        catchEffects (*editor);
        return *editor;
    }

    void catchEffects (OrvaneAudioProcessorEditor& e)
    {
        e.launchMenu = [this] (juce::PopupMenu menu, juce::Component& button, std::function<void (int)> answer)
        {
            menus.push_back ({ std::move (menu), &button, std::move (answer) });
        };
        e.showMessage = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)
        {
            messages.push_back ({ title, text });
        };
        e.openLink = [this] (const juce::String& link) { links.add (link); };
        e.getRackView().showMessage = e.showMessage;
        e.getPatchFiles().launch = [this] (const PatchFiles::Request& request) { dialogs.push_back (request); };
    }

    // Opens a menu through its header button and answers it with id.
    void choose (juce::Button& button, int id)
    {
        button.onClick();
        ASSERT_FALSE (menus.empty());
        menus.back().answer (id);
    }

    const juce::PopupMenu& lastMenu() const { return menus.back().menu; }

    int undoSteps() const { return processor.rack.undoSize(); }

    // A port nobody listens on: a check fails at once, and nothing leaves the machine.
    static constexpr const char* deadAddress = "http://127.0.0.1:9";

    AppFolderScope folder;
    OrvaneAudioProcessor processor;
    std::unique_ptr<OrvaneAudioProcessorEditor> editor;

    std::vector<ShownMenu> menus;
    std::vector<Message> messages;
    juce::StringArray links;
    std::vector<PatchFiles::Request> dialogs;
};

} // namespace ovn::test
