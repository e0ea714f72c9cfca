// Numbers from patch files and host states reach the framework's number
// reader only as plain decimals. Its reader overflows a signed int on an
// exponent of ten digits or more (the sanitizer build stops there), and in a
// release build reads "1e4294967297" as 10; any other text is a missing
// value, which the readers repair as they always did.

#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "engine/UiState.h"
#include "engine/XmlValueTree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

TEST (NumberText, OnlyPlainDecimalsOfBoundedLengthAreNumbers)
{
    struct Case { std::string text; bool plain; double value; };
    const Case cases[] {
        // What the program writes, and what a person may type.
        { "260.0", true, 260.0 }, { "0.7799999713897705", true, 0.7799999713897705 }, { "84", true, 84.0 },
        { "-3.5", true, -3.5 }, { "1e-05", true, 1.0e-5 }, { "1.5e+06", true, 1.5e6 }, { "-0.0", true, 0.0 },
        { "+7", true, 7.0 }, { ".5", true, 0.5 }, { "5.", true, 5.0 }, { "2E3", true, 2000.0 },
        { " 12 ", true, 12.0 }, { "\t\r\n0.25\n", true, 0.25 }, { "1e400", true, HUGE_VAL },
        { "1e99999", true, HUGE_VAL }, { "1e-99999", true, 0.0 },
        { std::string (kMaxNumberChars, '1'), true, std::stod (std::string (kMaxNumberChars, '1')) },

        // The framework's reader overflows on these, or reads a number out of junk.
        { "1e4294967297", false, 0 }, { "2e4294967298", false, 0 }, { "1e2147483648", false, 0 },
        { "1e-4294967297", false, 0 }, { "1e000000", false, 0 }, { std::string (kMaxNumberChars + 1, '1'), false, 0 },
        { "0.5abc", false, 0 }, { "12abc", false, 0 }, { "1e99x", false, 0 }, { "1 2", false, 0 },
        { "nan", false, 0 }, { "NaN", false, 0 }, { "-nan", false, 0 }, { "inf", false, 0 }, { "-inf", false, 0 },
        { "infinity", false, 0 }, { "0x7f", false, 0 }, { "", false, 0 }, { " ", false, 0 }, { "+", false, 0 },
        { "-", false, 0 }, { ".", false, 0 }, { "1e", false, 0 }, { "1e+", false, 0 }, { "e5", false, 0 },
        { "--3", false, 0 }, { "1..2", false, 0 }, { "1.2.3", false, 0 }, { "\xc2\xa0" "1", false, 0 },
        { "\xef\xbc\x91", false, 0 },   // a fullwidth digit
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
        EXPECT_EQ (isPlainNumberText (text), c.plain);

        const double number = numberFromOutside (text);
        if (c.plain)
            EXPECT_DOUBLE_EQ (number, c.value);
        else
            EXPECT_TRUE (std::isnan (number));
    }

    // Values that are numbers already pass as they are; the rest is no number.
    EXPECT_EQ (numberFromOutside (juce::var (7)), 7.0);
    EXPECT_EQ (numberFromOutside (juce::var ((juce::int64) 1 << 40)), (double) ((juce::int64) 1 << 40));
    EXPECT_EQ (numberFromOutside (juce::var (0.25)), 0.25);
    EXPECT_EQ (numberFromOutside (juce::var (true)), 1.0);
    EXPECT_TRUE (std::isnan (numberFromOutside (juce::var())));
    EXPECT_TRUE (std::isnan (numberFromOutside (juce::var (juce::Array<juce::var> { 1, 2 }))));
}

juce::ValueTree patchOf (const juce::String& text)
{
    return valueTreeFromXml (juce::parseXML (text));
}

// Every number of a patch document goes through the check: a text that is no
// plain decimal loads as if the attribute were missing.
TEST (NumberText, APatchReadsOtherTextAsMissing)
{
    // The output module's level runs from -60 to 6 dB, default -12.
    struct Case { const char* name; juce::String patch; int rows, width, id, hp; float level; };
    const Case cases[] {
        { "plain numbers", R"(<PATCH rows="5" width="1.2e2"><MODULE id="3" type="output" row="0" hp="1e1" p_level="-3.5"/></PATCH>)",
          5, 120, 3, 10, -3.5f },
        { "exponents past the int range",
          R"(<PATCH rows="1e4294967297" width="2e4294967298"><MODULE id="1e4294967299" type="output" row="0" hp="1e4294967297" )"
          R"(p_level="1e4294967297"/></PATCH>)",
          4, 84, 1000, 0, -12.0f },
        { "numbers followed by junk", R"(<PATCH rows="7x" width="99 HP"><MODULE id="3z" type="output" row="0" hp="8hp" p_level="0.5dB"/></PATCH>)",
          4, 84, 1000, 0, -12.0f },
        { "words", R"(<PATCH rows="inf" width="nan"><MODULE id="three" type="output" row="0" hp="-inf" p_level="-inf"/></PATCH>)",
          4, 84, 1000, 0, -12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rack rack;
        rack.loadPatch (patchOf (c.patch));
        EXPECT_EQ (rack.getRows(), c.rows);
        EXPECT_EQ (rack.getWidth(), c.width);
        const auto modules = rack.copyModules();
        ASSERT_EQ (modules.size(), 1u);
        EXPECT_EQ (modules[0].module->id, c.id);
        EXPECT_EQ (modules[0].hp, c.hp);
        EXPECT_EQ (modules[0].module->getParam (0), c.level);
    }
}

// The view settings a state carries are numbers only when their text is a
// plain decimal; the rest is missing, and a save writes nothing for it.
TEST (NumberText, TheViewSettingsOfAStateReadOtherTextAsMissing)
{
    juce::XmlElement state ("ORVANE");
    auto* ui = state.createNewChildElement ("UI");
    ui->setAttribute ("cableOpacity", "1e4294967297");
    ui->setAttribute ("width", "2e4294967298");
    ui->setAttribute ("height", "900px");
    ui->setAttribute ("cableSlack", "0.5");
    ui->setAttribute ("zoom", "1.25e0");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);

    OrvaneAudioProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    const auto snapshot = boundedUiState (p.uiState);
    EXPECT_FALSE (snapshot.hasProperty ("cableOpacity"));
    EXPECT_FALSE (snapshot.hasProperty ("width"));
    EXPECT_FALSE (snapshot.hasProperty ("height"));
    EXPECT_EQ (snapshot.getProperty ("cableSlack"), juce::var (0.5));
    EXPECT_EQ (snapshot.getProperty ("zoom"), juce::var (1.25));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* savedUi = xml->getChildByName ("UI");
    ASSERT_NE (savedUi, nullptr);
    EXPECT_FALSE (savedUi->hasAttribute ("cableOpacity"));
    EXPECT_FALSE (savedUi->hasAttribute ("width"));
    EXPECT_EQ (savedUi->getStringAttribute ("cableSlack"), "0.5");
}

} // namespace
} // namespace ovn
