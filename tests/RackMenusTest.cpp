// The rack view's menus: adding modules, the add-module and module menus,
// the jack menu as shown and carried out, the help bubble on hover and the
// module help box.

#include "support/RackFixture.h"

#include "engine/ModuleRegistry.h"

#include <gtest/gtest.h>

using namespace ovn;
using namespace ovn::test;

namespace
{
    // What the view would have shown in message boxes, in order.
    struct ShownMessage
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    struct MenuRig : RackFixture
    {
        explicit MenuRig (std::initializer_list<const char*> types = {}) : RackFixture (types)
        {
            view->showMessage = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
            {
                messages.push_back ({ icon, title, message });
            };
        }

        std::vector<ShownMessage> messages;
    };
}

//==============================================================================
TEST (RackViewAdd, ExactWhenFreeOtherwiseTheNearestFreeSpot)
{
    MenuRig rig { "vco" };   // 10 HP at row 0, HP 0
    const int vcoWidth = findModuleInfo ("vco")->widthHP;

    const int exact = rig.view->addModule ("vcf", 1, 20, true);
    ASSERT_GT (exact, 0);
    EXPECT_EQ (rig.cellOf (exact), (Cell { 1, 20 }));
    EXPECT_NE (rig.view->panelFor (exact), nullptr);   // the view shows it at once
    EXPECT_EQ (rig.undoSteps(), 1);

    // Asked onto the VCO: the nearest free span instead.
    const int moved = rig.view->addModule ("lfo", 0, 2, true);
    ASSERT_GT (moved, 0);
    EXPECT_EQ (rig.cellOf (moved), (Cell { 0, vcoWidth }));

    // Not exact: nearest to the wish even where the wish itself is free.
    const int near = rig.view->addModule ("adsr", 2, 0, false);
    EXPECT_EQ (rig.cellOf (near), (Cell { 2, 0 }));

    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_TRUE (rig.messages.empty());

    EXPECT_EQ (rig.view->addModule ("no_such_type", 0, 40, true), 0);
    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_TRUE (rig.messages.empty());
}

TEST (RackViewAdd, AFullRackSaysSoThroughTheMessageHookAndChangesNothing)
{
    MenuRig rig;
    ASSERT_TRUE (rig.resize (1, 20));
    ASSERT_GT (rig.view->addModule ("vco", 0, 0, true), 0);
    ASSERT_GT (rig.view->addModule ("vcf", 0, 10, true), 0);
    const auto before = rig.rack.savePatch (true);
    const int steps = rig.undoSteps();

    EXPECT_EQ (rig.view->addModule ("reverb", 0, 0, true), 0);
    ASSERT_EQ (rig.messages.size(), 1u);
    EXPECT_EQ (rig.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (rig.messages[0].title, "The rack is full");
    EXPECT_EQ (rig.messages[0].message, "There's no room for the REVERB (" + juce::String (findModuleInfo ("reverb")->widthHP)
                                            + " HP). Make the rack bigger in the RACK menu, or remove a module.");
    EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
    EXPECT_EQ (rig.undoSteps(), steps);
}
