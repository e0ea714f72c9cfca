/*
 * Exercises the plug-in processor through its public surface: the macro parameter layout, bus
 * layouts, saving and restoring state as binary-wrapped XML, patch files, MIDI handling and the
 * audio callback. Helpers at the top render blocks, decode a saved state back into XML and read
 * the edited flag from its UI element. Most tests save with stateOf, then inspect that block or
 * load it into a fresh processor and compare. Tests about threads call setStateInformation on a
 * separate std::thread and then run the message loop, because some effects only land on the
 * message thread. Allocation tests create an AllocationCounter right before processBlock and
 * expect its count to be zero.
 */
#include "engine/AppFolders.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "engine/UiState.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorState.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

namespace
{

using Processor = OrvaneAudioProcessor;
using ovn::test::stateOf;

// Builds one buffer and one MIDI buffer outside the loop and reuses them for every block, so the
// loop itself creates nothing per block; the defaults give 256-frame stereo blocks.
void render (Processor& p, int blocks, int frames = 256, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
        p.processBlock (buffer, midi);
}

std::unique_ptr<juce::XmlElement> xmlOf (Processor& p)
{
    // stateOf returns the raw binary block that getStateInformation would hand a host.
    const auto block = stateOf (p);
    // Yields null if the block is not valid binary XML; presetEditedIn and savedFirstMacroText
    // dereference the result without checking.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

bool presetEditedIn (Processor& p)
{
    const auto xml = xmlOf (p);
    // Assumes the saved state has a UI child; a missing presetEdited attribute reads as false.
    return xml->getChildByName ("UI")->getBoolAttribute ("presetEdited");
}

void pumpMessages()
{
    // Runs the message loop for up to 20 ms so that anything posted to the message thread is
    // delivered before the next assertion.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (Processor, DeclaresSixtyFourMacroParameters)
{
    Processor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 64);
    // Ids are one-based and zero-padded to two digits, so index 9 maps to macro_10 and index 63 to
    // macro_64.
    EXPECT_EQ (Processor::macroParameterId (0), "macro_01");
    EXPECT_EQ (Processor::macroParameterId (9), "macro_10");
    EXPECT_EQ (Processor::macroParameterId (63), "macro_64");
    for (int i = 0; i < 64; ++i)
    {
        // The cast checks that every parameter is a ranged parameter, which is what carries
        // paramID and the normalisable range.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, Processor::macroParameterId (i));
        EXPECT_EQ (param->name, "Macro " + juce::String (i + 1));
        EXPECT_EQ (param->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (param->getNormalisableRange().end, 1.0f);
        // An interval of 0 means the range is continuous, with no steps between 0 and 1.
        EXPECT_EQ (param->getNormalisableRange().interval, 0.0f);
        EXPECT_EQ (param->getValue(), 0.0f);
        EXPECT_EQ (param->getDefaultValue(), 0.0f);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getText (0.25f, 0), "0.2500000") << "the framework's float parameter's text";
    }
}

TEST (Processor, AcceptsMonoOrStereoOutputOnly)
{
    Processor p;
    struct Case { juce::AudioChannelSet in, out; bool ok; };
    // An empty AudioChannelSet is disabled, so the first three cases build layouts with no input
    // bus; any input bus, or an output that is neither mono nor stereo, must be rejected.
    const Case cases[] {
        { {}, juce::AudioChannelSet::stereo(), true },
        { {}, juce::AudioChannelSet::mono(), true },
        { {}, juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (! c.in.isDisabled())
            layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.out.getDescription();
    }
}

TEST (Processor, StartsOnTheStarterPatchWithNoHistory)
{
    Processor p;
    EXPECT_EQ (p.getPresetName(), "Starter Patch");
    EXPECT_EQ (p.getPresetCategory(), "");
    EXPECT_FALSE (p.rack.canUndo());
    EXPECT_FALSE (p.isPresetEdited());

    const auto xml = xmlOf (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVANE");
    int params = 0;
    // The iterator yields only PARAM children, so a count of 64 means one element per macro.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child != nullptr ? 1 : 0;
    EXPECT_EQ (params, 64);
    ASSERT_NE (xml->getChildByName ("PATCH"), nullptr);
    ASSERT_NE (xml->getChildByName ("UI"), nullptr);
    // The preset name is stored in the UI element; PATCH is only checked for presence.
    EXPECT_EQ (xml->getChildByName ("UI")->getStringAttribute ("presetName"), "Starter Patch");
    EXPECT_FALSE (xml->getChildByName ("UI")->getBoolAttribute ("presetEdited"));
}

TEST (Processor, ForeignOrShortStateChangesNothing)
{
    Processor p;
    // A non-default macro makes the byte comparison at the end meaningful: a reset to defaults
    // would change the block.
    p.parameters.getParameter ("macro_05")->setValueNotifyingHost (0.25f);
    const auto before = stateOf (p);

    const char tiny[] = "VC2!abcd";
    // The length 8 leaves out the string's terminating null.
    p.setStateInformation (tiny, 8);

    // Valid binary XML whose root is not ORVANE, even though it contains a PATCH child.
    juce::XmlElement foreign ("SOMETHING_ELSE");
    foreign.createNewChildElement ("PATCH");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlock);
    p.setStateInformation (foreignBlock.getData(), (int) foreignBlock.getSize());

    // Both loads must leave the saved state byte-for-byte unchanged.
    EXPECT_EQ (stateOf (p), before);
}

TEST (Processor, StateRoundTripRestoresMacrosPatchAndEditedFlag)
{
    Processor source;
    // The source is prepared and rendered so the round trip runs on a processor that has already
    // processed audio.
    source.prepareToPlay (48000.0, 256);
    render (source, 8);
    source.parameters.getParameter ("macro_03")->setValueNotifyingHost (0.75f);
    source.setPresetInfo ("Pads", "Glass");
    source.rack.resize (5, 90);          // an edit: the preset is now edited
    EXPECT_TRUE (source.isPresetEdited());
    const auto saved = stateOf (source);

    Processor restored;
    restored.prepareToPlay (48000.0, 256);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    render (restored, 8);

    // macroValues is indexed from zero, so index 2 holds macro_03.
    EXPECT_FLOAT_EQ (restored.macroValues[2]->load(), 0.75f);
    EXPECT_EQ (restored.rack.getRows(), 5);
    EXPECT_EQ (restored.rack.getWidth(), 90);
    // Undo history is not part of the saved state: the restored processor starts with none even
    // though the source could undo the resize.
    EXPECT_FALSE (restored.rack.canUndo());
    EXPECT_TRUE (restored.isPresetEdited());
    EXPECT_TRUE (presetEditedIn (restored));
    // The patch itself is compared through savePatch, not only the rack size.
    EXPECT_TRUE (restored.rack.savePatch (false).isEquivalentTo (source.rack.savePatch (false)));
    EXPECT_EQ (restored.getPresetCategory(), "Pads");
    EXPECT_EQ (restored.getPresetName(), "Glass");
}

TEST (Processor, CleanStateComesBackClean)
{
    Processor source;
    const auto saved = stateOf (source);
    Processor restored;
    // The restored processor is edited before the load, so this checks that restoring a clean
    // state clears the flag rather than only leaving it unset.
    restored.rack.resize (3, 60);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (restored.isPresetEdited());
    EXPECT_FALSE (presetEditedIn (restored));
}

TEST (Processor, StateWithoutPatchReplacesOnlyMacrosAndView)
{
    Processor p;
    p.rack.resize (6, 100);
    // A state with PARAM and UI elements but no PATCH element.
    juce::XmlElement state ("ORVANE");
    auto* param = state.createNewChildElement ("PARAM");
    param->setAttribute ("id", "macro_02");
    param->setAttribute ("value", 0.5);
    state.createNewChildElement ("UI")->setAttribute ("zoom", 1.5);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (p.macroValues[1]->load(), 0.5f);
    EXPECT_EQ (p.rack.getRows(), 6);
    EXPECT_EQ ((double) p.uiState.getProperty ("zoom"), 1.5);
    // presetName was absent from the UI element, so it is not added to uiState even though the
    // processor keeps its name.
    EXPECT_FALSE (p.uiState.hasProperty ("presetName"));
    EXPECT_EQ (p.getPresetName(), "Starter Patch") << "the name goes with the patch, which stays";
}

// The view settings come back as the values they read as; keys a later
// version may write come back within their budget, in their order; nothing
// nested in them does.
TEST (Processor, StateKeepsTheViewSettingsAndAFewUnknownKeys)
{
    juce::XmlElement state ("ORVANE");
    auto* ui = state.createNewChildElement ("UI");
    // Every attribute is written as text, so the checks below show how restore converts each one:
    // numbers come back as doubles, the flag keys as booleans.
    ui->setAttribute ("zoom", "1.5");
    ui->setAttribute ("width", "1200");
    ui->setAttribute ("cableSlack", "inf");
    ui->setAttribute ("hoverHelp", "0");
    ui->setAttribute ("presetEdited", "1");
    // Eight keys more than kUiUnknownKeys are written, so the last eight exceed the budget; the
    // check expects exactly the first kUiUnknownKeys, which depends on attributes keeping the
    // order they were set in.
    for (int i = 0; i < ovn::kUiUnknownKeys + 8; ++i)
        ui->setAttribute ("later" + juce::String (i), juce::String (i));
    // A single value kUiUnknownBytes characters long; it is added after the key budget is already
    // used up and is expected to be dropped as well.
    ui->setAttribute ("huge", juce::String::repeatedString ("x", ovn::kUiUnknownBytes));
    // A child element; uiState must end up with no children at all.
    ui->createNewChildElement ("NESTED")->setAttribute ("a", "b");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);

    Processor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    const auto& restored = p.uiState;
    EXPECT_EQ (restored.getProperty ("zoom"), juce::var (1.5));
    EXPECT_EQ (restored.getProperty ("width"), juce::var (1200.0));
    EXPECT_FALSE (restored.hasProperty ("cableSlack")) << "not finite: as if missing";
    EXPECT_EQ (restored.getProperty ("hoverHelp"), juce::var (false));
    EXPECT_EQ (restored.getProperty ("presetEdited"), juce::var (true));
    for (int i = 0; i < ovn::kUiUnknownKeys + 8; ++i)
        EXPECT_EQ (restored.hasProperty ("later" + juce::String (i)), i < ovn::kUiUnknownKeys) << i;
    EXPECT_FALSE (restored.hasProperty ("huge"));
    // Checks uiState's children, not its properties; the surviving later keys are properties.
    EXPECT_EQ (restored.getNumChildren(), 0);

    // What it saves is what it holds.
    const auto xml = xmlOf (p);
    // The save reflects the filtered uiState: the first unknown key is written back and the nested
    // element is not.
    const auto* saved = xml->getChildByName ("UI");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("later0"), "0");
    EXPECT_EQ (saved->getNumChildElements(), 0);
}

TEST (Processor, StateRestoredOffTheMessageThreadReachesTheViewOnTheMessageThread)
{
    Processor source;
    // uiState is a tree whose properties are written into the UI element on save.
    source.uiState.setProperty ("zoom", 1.25, nullptr);
    const auto saved = stateOf (source);

    Processor restored;
    // setStateInformation runs off the message thread; join makes sure it has finished before any
    // check.
    std::thread host ([&] { restored.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();

    // A save straight away already carries the restored view settings...
    EXPECT_EQ (xmlOf (restored)->getChildByName ("UI")->getDoubleAttribute ("zoom"), 1.25);
    // ...while the tree the editor listens to changes only on the message thread.
    EXPECT_FALSE (restored.uiState.hasProperty ("zoom"));
    // Only after the message loop runs is the posted update applied to uiState.
    pumpMessages();
    EXPECT_EQ ((double) restored.uiState.getProperty ("zoom"), 1.25);
}

// A host restoring on its own thread replaces modules that only the message
// thread may destroy: they wait for it, and it frees them.
TEST (Processor, ModulesReplacedByAStateRestoredOffTheMessageThreadDieOnTheMessageThread)
{
    // Declared first, so it is destroyed last, after both processors and their racks, as locals
    // are destroyed in reverse order.
    ovn::test::TestModuleTypes types;
    Processor empty;
    empty.loadEmptyRack();
    // The state to restore holds an empty rack, so loading it replaces every module in p.
    const auto saved = stateOf (empty);

    Processor p;
    p.loadEmptyRack();
    std::weak_ptr<ovn::Module> replaced;
    // Four modules are added at offsets 0, 8, 16 and 24; only the last one is watched through a
    // weak_ptr, which expires once its last owner lets it go.
    for (int k = 0; k < 4; ++k)
        replaced = p.rack.getModule (p.rack.addModule ("test_source", 0, k * 8));
    ASSERT_FALSE (replaced.expired());

    // Snapshot of a running counter, so only destructions caused by this test are compared.
    const int before = ovn::test::modulesDestroyedOffMessageThread();
    std::thread host ([&] { p.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();

    // Right after the off-thread load the rack no longer lists the modules, yet none has been
    // destroyed on the host thread.
    EXPECT_EQ (ovn::test::modulesDestroyedOffMessageThread(), before);
    EXPECT_TRUE (p.rack.copyModules().empty());
    // The rack's 50 ms timer frees them: wait for that, not for a guessed time.
    ovn::test::pumpMessagesUntil ([&] { return replaced.expired(); }, 5000);
    EXPECT_TRUE (replaced.expired());
    // The destruction happened inside pumpMessagesUntil on this thread, so the off-thread count is
    // still unchanged.
    EXPECT_EQ (ovn::test::modulesDestroyedOffMessageThread(), before);
}

// PANIC: the keyboard state ends every note it saw, the notes reach the rack
// with the block's other events, and every module is reset.
TEST (Processor, PanicEndsEveryHeldNoteAndResetsTheRack)
{
    ovn::test::TestModuleTypes types;
    Processor p;
    p.loadEmptyRack();
    // static_pointer_cast is unchecked; the test relies on test_probe producing a ProbeModule,
    // which records the MIDI it receives and counts its resets.
    const auto probe = std::static_pointer_cast<ovn::test::ProbeModule> (p.rack.getModule (p.rack.addModule ("test_probe", 0, 0)));
    p.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70), 10);
    p.processBlock (buffer, midi);
    // MidiMessage channels are one-based and getHeldVelocity takes zero-based ones, so the note
    // sent on channel 2 is read at index 1 with velocity 70.
    ASSERT_EQ (p.rack.getHeldVelocity (1, 64), 70);

    p.panic();
    // forget drops what the probe recorded during the first block; resets is read after panic, so
    // the one expected reset must happen in the next processBlock, not in panic itself.
    probe->forget();
    const int resetsBefore = probe->resets;
    const juce::uint8 sysex[] { 0xf0, 0x7d, 0x01, 0x02, 0xf7 };
    // The same MidiBuffer is reused; the next block carries only this system exclusive message.
    midi.addEvent (sysex, (int) sizeof (sysex), 5);
    p.processBlock (buffer, midi);

    // The keyboard state spreads its events over the block by their times,
    // so only the system exclusive message has a frame to keep.
    std::set<std::array<int, 3>> seen;
    for (int k = 0; k < probe->midiCount; ++k)
    {
        const auto& event = probe->midi[(size_t) k];
        // Positions other than the system exclusive message's are replaced with -1 because their
        // frames are not asserted; the set also ignores the order of the events.
        seen.insert ({ event.status, event.data1, event.status == 0xf0 ? event.position : -1 });
    }
    // The low nibble of a note-off status is the zero-based channel, so 0x80 and 0x81 end the
    // notes held on channels 1 and 2.
    const std::set<std::array<int, 3>> expected { { 0x80, 60, -1 }, { 0x81, 64, -1 }, { 0xf0, 0x7d, 5 } };
    EXPECT_EQ (seen, expected);
    // The count is checked on its own because the set would hide a duplicate event.
    EXPECT_EQ (probe->midiCount, 3);
    EXPECT_EQ (probe->resets, resetsBefore + 1);
    EXPECT_EQ (p.rack.getHeldVelocity (0, 60), 0);
    EXPECT_EQ (p.rack.getHeldVelocity (1, 64), 0);
    // The mask 0xffff covers all sixteen channels.
    EXPECT_FALSE (p.keyboardState.isNoteOnForChannels (0xffff, 60));
}

// A host block too full to copy reaches the rack as it is, without an
// allocation; a panic pending then arrives with the next block.
TEST (Processor, AFloodOfHostMidiPassesThroughAndThePanicFollows)
{
    Processor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Notes are held on channels 1 and 3, so the panic has two note-offs to send.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 90), 0);
    p.processBlock (buffer, midi);
    p.panic();

    // Each controller event lands at k % 256, which keeps every timestamp inside the 256-frame
    // block.
    for (int k = 0; k < 6000; ++k)   // 54 kB of controller messages
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, k % 128), k % 256);
    auto before = p.midiEventsProcessed.load();
    {
        const ovn::test::AllocationCounter counter;
        p.processBlock (buffer, midi);
        // The whole oversized block must pass without a single allocation.
        EXPECT_EQ (counter.count(), 0);
    }
    // Exactly the host's 6000 events are counted: the pending note-offs are not added to this
    // block.
    EXPECT_EQ (p.midiEventsProcessed.load() - before, 6000);

    before = p.midiEventsProcessed.load();
    // midi is empty again by now, because processBlock empties it, so the two events counted here
    // come from the panic alone.
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.midiEventsProcessed.load() - before, 2);   // the two note-offs
    // Index 2 is the note started on channel 3.
    EXPECT_EQ (p.rack.getHeldVelocity (2, 62), 0);
}

juce::MemoryBlock stateFromText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Text that does not parse leaves the block empty, which setStateInformation then receives as
    // a zero-size state.
    const auto xml = juce::parseXML (xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

float firstMacroOf (Processor& p)
{
    // Reads the parameter object's normalised value; the tests check macroValues separately, so
    // both copies must agree.
    return p.parameters.getParameter ("macro_01")->getValue();
}

// What a state's saved copy holds as the first macro's value ("" when none).
juce::String savedFirstMacroText (Processor& p)
{
    const auto xml = xmlOf (p);
    // Scans every top-level child whatever its tag and returns the value of the first one whose id
    // is macro_01.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "macro_01")
            return child->getStringAttribute ("value");
    return {};
}

// A macro value is taken from the parameter elements alone: what carries a
// macro's id among the patch or the view settings is none, so the macro keeps
// its value as when the state names it nowhere; and what loads is what a save
// and a load bring back.
TEST (Processor, MacroValuesComeFromTheParameterElementsAlone)
{
    // The value set before each load and expected whenever the state does not supply macro_01.
    constexpr float kept = 0.5f;
    struct Case { const char* name; const char* state; float macro; };
    // Taken together: any top-level child except the first PATCH and the UI element is read as a
    // parameter whatever its tag, nested PARAMs are ignored, the first of two equal ids wins, and
    // ids must match exactly, with no trailing space.
    const Case cases[] {
        { "a parameter element", R"(<ORVANE><PARAM id="macro_01" value="0.7"/><PATCH/></ORVANE>)", 0.7f },
        { "none", R"(<ORVANE><PARAM id="macro_02" value="0.7"/><PATCH/></ORVANE>)", kept },
        { "the patch named as the macro", R"(<ORVANE><PATCH id="macro_01" value="0.7"/></ORVANE>)", kept },
        { "the view settings named as the macro", R"(<ORVANE><UI id="macro_01" value="0.7"/><PATCH/></ORVANE>)", kept },
        { "a parameter element inside the patch", R"(<ORVANE><PATCH><PARAM id="macro_01" value="0.7"/></PATCH></ORVANE>)", kept },
        { "a parameter element inside the view settings", R"(<ORVANE><UI><PARAM id="macro_01" value="0.7"/></UI></ORVANE>)", kept },
        { "the patch before the parameter of the same id",
          R"(<ORVANE><PATCH id="macro_01" value="0.3"/><PARAM id="macro_01" value="0.7"/></ORVANE>)", 0.7f },
        { "an element of another name is a parameter", R"(<ORVANE><P id="macro_01" value="0.7"/></ORVANE>)", 0.7f },
        { "a second patch is no patch", R"(<ORVANE><PATCH/><PATCH id="macro_01" value="0.7"/></ORVANE>)", 0.7f },
        { "the first of two parameters", R"(<ORVANE><PARAM id="macro_01" value="0.7"/><PARAM id="macro_01" value="0.2"/></ORVANE>)", 0.7f },
        { "an id not quite the macro's", R"(<ORVANE><PARAM id="macro_1" value="0.7"/><PARAM id="macro_01 " value="0.7"/></ORVANE>)", kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        p.parameters.getParameter ("macro_01")->setValueNotifyingHost (kept);
        const auto state = stateFromText (c.state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (firstMacroOf (p), c.macro);
        EXPECT_FLOAT_EQ (p.macroValues[0]->load(), c.macro);

        // Saving p and loading that into a fresh processor must bring back the same value.
        Processor again;
        const auto saved = stateOf (p);
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (firstMacroOf (again), c.macro);
    }
}

// The stored value is a number read only from plain decimal text; anything
// else, or a number that is not finite, is no value and gives the default.
TEST (Processor, AMacroValueThatIsNoFiniteNumberLoadsAsTheDefault)
{
    struct Case { const char* value; float macro; };
    // Values in range load as written, surrounding spaces included; 5 and -3 are clamped to 1 and
    // 0; overflowing exponents, nan, inf, trailing text, the empty string and hex all give 0, the
    // default, and not the 0.5 set before.
    const Case cases[] {
        { "0.7799999713897705", 0.78f }, { "1e-05", 1.0e-5f }, { "0.25", 0.25f }, { " 0.5 ", 0.5f }, { "1", 1.0f },
        { "5", 1.0f }, { "-3", 0.0f }, { "1e400", 0.0f },
        { "nan", 0.0f }, { "NaN", 0.0f }, { "-nan", 0.0f }, { "inf", 0.0f }, { "-inf", 0.0f },
        { "1e4294967297", 0.0f }, { "0.5abc", 0.0f }, { "", 0.0f }, { "0x1", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        Processor p;
        p.parameters.getParameter ("macro_01")->setValueNotifyingHost (0.5f);
        const auto state = stateFromText (juce::String (R"(<ORVANE><PARAM id="macro_01" value=")") + c.value + R"("/></ORVANE>)");
        p.setStateInformation (state.getData(), (int) state.getSize());
        // A tolerance is used because 0.7799999713897705 only approximates 0.78 as a float.
        EXPECT_NEAR (firstMacroOf (p), c.macro, 1.0e-6f);
        EXPECT_NEAR (p.macroValues[0]->load(), c.macro, 1.0e-6f);

        const auto saved = savedFirstMacroText (p);
        // Whatever was loaded, the saved text must again be plain decimal text that reads back as
        // the same value.
        EXPECT_TRUE (ovn::isPlainNumberText (saved)) << saved;
        EXPECT_NEAR (saved.getDoubleValue(), c.macro, 1.0e-6);
    }
}

// A value that is not finite, as a host may hand it to the parameter, is the
// default before anything stores, shows or saves it.
TEST (Processor, AValueThatIsNotFiniteFromTheHostBecomesTheDefault)
{
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    for (const float value : values)
    {
        SCOPED_TRACE (value);
        Processor p;
        auto* param = p.parameters.getParameter ("macro_01");
        param->setValueNotifyingHost (0.5f);
        param->setValue (value);             // as the VST3 wrapper passes a host's value on
        // A non-finite value given to setValue is stored as 0.0, the default.
        EXPECT_EQ (param->getValue(), 0.0f);

        param->setValueNotifyingHost (0.5f);
        // The same holds on the notifying path, and macroValues follows the parameter.
        param->setValueNotifyingHost (value);
        EXPECT_EQ (param->getValue(), 0.0f);
        EXPECT_EQ (p.macroValues[0]->load(), 0.0f);
        // A non-finite value shows the same text as 0.0, and parsing "nan" also yields 0.0.
        EXPECT_EQ (param->getText (value, 0), param->getText (0.0f, 0));
        EXPECT_EQ (param->getValueForText ("nan"), 0.0f);
        // The saved value for the default is written as 0.0.
        EXPECT_EQ (savedFirstMacroText (p), "0.0");
    }
}

TEST (Processor, SavingRightAfterALoadIsCleanAndAnyEditMakesItEdited)
{
    Processor p;
    EXPECT_FALSE (presetEditedIn (p));
    // countEdit alone marks the preset edited without changing the patch.
    p.rack.countEdit();                 // a panel changed a value
    EXPECT_TRUE (presetEditedIn (p));
    // Loading a preset clears the flag and sets the name to the loaded preset's.
    p.loadEmptyRack();
    EXPECT_FALSE (presetEditedIn (p));
    EXPECT_EQ (p.getPresetName(), "Empty Rack");
    p.rack.resize (4, 90);
    p.rack.undo();                      // back to the loaded state still counts as edited
    EXPECT_TRUE (presetEditedIn (p));
}

TEST (Processor, PatchFileNamesFollowTheFolder)
{
    const auto folder = ovn::patchFolder();
    const auto bass = folder.getChildFile ("Bass");
    // A subfolder of the patch folder; its name becomes the category of the patches inside it.
    bass.createDirectory();
    // A folder of its own, so test runs side by side never share it.
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("ovn-test-elsewhere", {}, false);
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto elsewhereName = elsewhere.getFileName();

    juce::XmlElement withNames ("PATCH");
    withNames.setAttribute ("name", "Stored Name");
    withNames.setAttribute ("category", "Stored Category");
    juce::XmlElement plain ("PATCH");

    struct Case { juce::File file; const juce::XmlElement* xml; const char* category; const char* name; };
    // Inside the patch folder, the subfolder and file name give category and name, and a file
    // directly in the folder gets My Patches; outside it, stored attributes win, and without them
    // the folder's and file's names are used.
    const Case cases[] {
        { bass.getChildFile ("ovn test Acid Line.ovnpatch"), &withNames, "Bass", "ovn test Acid Line" },
        { folder.getChildFile ("ovn test Mine.ovnpatch"), &withNames, "My Patches", "ovn test Mine" },
        { elsewhere.getChildFile ("Loose.ovnpatch"), &withNames, "Stored Category", "Stored Name" },
        { elsewhere.getChildFile ("Plain.ovnpatch"), &plain, elsewhereName.toRawUTF8(), "Plain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        ASSERT_TRUE (c.xml->writeTo (c.file));
        Processor p;
        EXPECT_TRUE (p.loadPatchFile (c.file));
        EXPECT_EQ (p.getPresetCategory(), c.category);
        EXPECT_EQ (p.getPresetName(), c.name);
        // Each file is deleted before the next case; the elsewhere folder is removed after the
        // loop.
        c.file.deleteFile();
    }
    elsewhere.deleteRecursively();
}

TEST (Processor, UnreadablePatchFileChangesNothing)
{
    const auto file = juce::File::createTempFile (".ovnpatch");
    Processor p;
    // Snapshot of the starter patch, compared after each failed load.
    const auto before = p.rack.savePatch (false);
    // One text that is not XML at all and one well-formed document whose root is not PATCH.
    for (const char* text : { "not xml at all", "<NOTAPATCH/>" })
    {
        file.replaceWithText (text);
        EXPECT_FALSE (p.loadPatchFile (file));
        EXPECT_EQ (p.getPresetName(), "Starter Patch");
        EXPECT_TRUE (p.rack.savePatch (false).isEquivalentTo (before));
    }
    file.deleteFile();
}

TEST (Processor, CountsBlocksAndMidiEvents)
{
    Processor p;
    p.prepareToPlay (48000.0, 128);
    // Three silent blocks with no events: three blocks counted and no MIDI events.
    render (p, 3, 128);
    EXPECT_EQ (p.blocksProcessed.load(), 3);
    EXPECT_EQ (p.midiEventsProcessed.load(), 0);

    // A mono buffer, so lastChannelCount must follow the buffer's channel count, not the earlier
    // stereo blocks.
    juce::AudioBuffer<float> buffer (1, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 50);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.midiEventsProcessed.load(), 2);
    EXPECT_EQ (p.lastChannelCount.load(), 1);
    EXPECT_TRUE (midi.isEmpty());       // the plug-in never emits MIDI
}

TEST (Processor, ProcessBlockAllocatesNothing)
{
    Processor p;
    p.prepareToPlay (48000.0, 512);
    // Warm-up blocks run before any counting begins.
    render (p, 4, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Reserves MIDI storage before the loop.
    midi.ensureSize (4096);
    long allocations = 0;
    for (int b = 0; b < 50; ++b)
    {
        midi.clear();
        // A note-on every tenth block and its note-off five blocks later: block 0 starts note 48
        // at frame 0 and block 5 ends 48 at frame 17; block 10 starts 58 and block 15 ends 58.
        if (b % 10 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 100), b % 500);
        if (b % 10 == 5)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 5) % 24), 17);
        // The counter is created after the events are added, so only allocations inside
        // processBlock are counted.
        const ovn::test::AllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace
