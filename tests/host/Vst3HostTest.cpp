// Loads the built Orvane.vst3 bundle the way a host does, through JUCE's own
// VST3 hosting, and drives it through the processor interface only.

#include "../support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
#include <limits>

#include <dlfcn.h>
#include <link.h>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;

juce::File bundleFolder()
{
    // The binary lies at Orvane.vst3/Contents/<arch>/Orvane.so.
    return juce::File (OVN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// JUCE's VST3 hosting wraps the plug-in's own state in a "VST3PluginState"
// element whose "IComponent" child holds it in base64; these unwrap and wrap it.
juce::MemoryBlock pluginState (juce::AudioProcessor& p)
{
    juce::MemoryBlock wrapped, inner;
    p.getStateInformation (wrapped);
    if (const auto head = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
        if (const auto* component = head->getChildByName ("IComponent"))
            inner.fromBase64Encoding (component->getAllSubText());
    return inner;
}

void setPluginState (juce::AudioProcessor& p, const juce::MemoryBlock& inner)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (inner.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (head, wrapped);
    p.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

std::unique_ptr<juce::XmlElement> stateXml (juce::AudioProcessor& p)
{
    const auto inner = pluginState (p);
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

void setStateXml (juce::AudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (xml, inner);
    setPluginState (p, inner);
}

int countChildren (const juce::XmlElement& xml, const char* tag)
{
    int n = 0;
    for (auto* child : xml.getChildWithTagNameIterator (tag))
        n += child != nullptr ? 1 : 0;
    return n;
}

// The macro parameters, leaving out what the VST3 wrapper adds on its own
// (bypass, MIDI controller emulation).
std::vector<juce::AudioProcessorParameter*> macros (juce::AudioProcessor& p)
{
    std::vector<juce::AudioProcessorParameter*> list;
    for (auto* param : p.getParameters())
        if (param->getName (64).startsWith ("Macro "))
            list.push_back (param);
    return list;
}

// The program lists as a VST3 host reads them through IUnitInfo (JUCE's own
// hosting shows no programs for a plug-in that has only one).
struct ProgramLists final : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override
    {
        auto* component = client.getIComponentPtr();
        Steinberg::Vst::IUnitInfo* units = nullptr;
        if (component == nullptr
            || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
            || units == nullptr)
            return;

        listCount = units->getProgramListCount();
        for (Steinberg::int32 list = 0; list < listCount; ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;
            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                Steinberg::Vst::String128 name {};
                if (units->getProgramName (info.id, k, name) == Steinberg::kResultOk)
                    names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
                else
                    names.add ("<no answer>");
            }
        }
        units->release();
    }

    Steinberg::int32 listCount = -1;
    juce::StringArray names;
};

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formatManager.addFormat (new juce::VST3PluginFormat());
        auto* format = formatManager.getFormat (0);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundleFolder().getFullPathName());
        ASSERT_EQ (found.size(), 1) << bundleFolder().getFullPathName();
        description = *found[0];

        plugin = makeInstance();
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> makeInstance()
    {
        juce::String error;
        auto instance = formatManager.createPluginInstance (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Renders `blocks` blocks, with `events` placed at absolute frames, into
    // one long stereo recording.
    static std::vector<std::vector<float>> render (juce::AudioProcessor& p, int blocks,
                                                   std::vector<std::pair<long, juce::MidiMessage>> events = {})
    {
        std::vector<std::vector<float>> out (2);
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            for (const auto& [frame, message] : events)
                if (frame >= (long) b * block && frame < (long) (b + 1) * block)
                    midi.addEvent (message, (int) (frame - (long) b * block));
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
        }
        return out;
    }

    static std::vector<std::pair<long, juce::MidiMessage>> chordAt (long frame)
    {
        std::vector<std::pair<long, juce::MidiMessage>> events;
        for (int note : { 60, 64, 67 })
            events.push_back ({ frame, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
        return events;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

float peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

bool finite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// The frequency of the strongest partial near `guess`, to a fraction of a
// hertz: a Hann-windowed DFT scanned finely around it.
double strongestFrequencyNear (const std::vector<float>& x, size_t from, size_t length, double guess)
{
    double bestHz = guess, bestPower = -1.0;
    for (double hz = guess * 0.95; hz <= guess * 1.05; hz += 0.05)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (length - 1));
            const double phase = 2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate;
            re += w * x[from + i] * std::cos (phase);
            im += w * x[from + i] * std::sin (phase);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            bestHz = hz;
        }
    }
    return bestHz;
}

TEST_F (Vst3Host, IdentifiesItselfAsAnInstrument)
{
    EXPECT_EQ (description.name, "Orvane");
    EXPECT_EQ (description.manufacturerName, "Mirefold Tools");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

// The format does not allow a program without a name; the one program has a
// fixed one.
TEST_F (Vst3Host, ItsOneProgramHasAName)
{
    ProgramLists lists;
    plugin->getExtensions (lists);
    EXPECT_EQ (lists.listCount, 1);
    ASSERT_EQ (lists.names.size(), 1);
    EXPECT_EQ (lists.names[0], "Default");
}

TEST_F (Vst3Host, HasOneStereoOutputBusAndNoInput)
{
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

TEST_F (Vst3Host, AcceptsMonoAndStereoAndRefusesOtherLayouts)
{
    struct Case { juce::AudioChannelSet out; bool ok; };
    const Case cases[] {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.ok) << c.out.getDescription();
    }
}

TEST_F (Vst3Host, ShowsSixtyFourMacroParameters)
{
    const auto list = macros (*plugin);
    ASSERT_EQ (list.size(), 64u);
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i]->getName (64), "Macro " + juce::String (i + 1));
        EXPECT_FLOAT_EQ (list[i]->getDefaultValue(), 0.0f);
        EXPECT_FLOAT_EQ (list[i]->getValue(), 0.0f);
        EXPECT_TRUE (list[i]->isAutomatable());
    }
}

TEST_F (Vst3Host, FreshStateHoldsTheMacrosAndTheStarterPatch)
{
    const auto xml = stateXml (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVANE");
    EXPECT_EQ (countChildren (*xml, "PARAM"), 64);
    const auto* patch = xml->getChildByName ("PATCH");
    ASSERT_NE (patch, nullptr);
    EXPECT_EQ (countChildren (*patch, "MODULE"), 25);
    EXPECT_EQ (countChildren (*patch, "CABLE"), 40);
    const auto* ui = xml->getChildByName ("UI");
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getStringAttribute ("presetName"), "Starter Patch");
    EXPECT_FALSE (ui->getBoolAttribute ("presetEdited"));
}

TEST_F (Vst3Host, ShortOrForeignStateChangesNothing)
{
    const auto before = stateXml (*plugin);

    setPluginState (*plugin, juce::MemoryBlock ("VC2!1234", 8));
    juce::XmlElement foreign ("NOT_ORVANE");
    foreign.createNewChildElement ("PATCH");
    setStateXml (*plugin, foreign);

    EXPECT_TRUE (stateXml (*plugin)->isEquivalentTo (before.get(), false));
}

TEST_F (Vst3Host, StarterPatchPlaysAChordWithinFullScale)
{
    plugin->prepareToPlay (rate, block);
    const auto out = render (*plugin, 200, chordAt (10));
    EXPECT_TRUE (finite (out[0]) && finite (out[1]));
    EXPECT_GT (peakOf (out[0]), 0.01f);
    EXPECT_GT (peakOf (out[1]), 0.01f);
    EXPECT_LE (peakOf (out[0]), 1.0f);
    EXPECT_LE (peakOf (out[1]), 1.0f);
}

TEST_F (Vst3Host, BasicPolysynthPlaysFourFortyAndDecaysAfterRelease)
{
    // The Basic Polysynth as a patch document inside a state, the way a host
    // project would bring it back.
    auto xml = stateXml (*plugin);
    xml->removeChildElement (xml->getChildByName ("PATCH"), true);
    auto patch = juce::parseXML (R"(<PATCH version="1" rows="4" width="84">
        <MODULE id="1" type="midi_in" row="0" hp="0"/>
        <MODULE id="2" type="vco" row="0" hp="8" p_drift="0.3"/>
        <MODULE id="3" type="vcf" row="0" hp="18" p_cutoff="420" p_res="0.3" p_cv="0.45" p_keytrack="0.5"/>
        <MODULE id="4" type="adsr" row="0" hp="28" p_attack="6" p_decay="600" p_sustain="0.45" p_release="700"/>
        <MODULE id="5" type="vca" row="0" hp="38"/>
        <MODULE id="6" type="output" row="0" hp="76"/>
        <CABLE from="1" fromPort="voct" to="2" toPort="voct" colour="0"/>
        <CABLE from="1" fromPort="gate" to="4" toPort="gate" colour="1"/>
        <CABLE from="2" fromPort="saw" to="3" toPort="in" colour="2"/>
        <CABLE from="3" fromPort="lp" to="5" toPort="in" colour="3"/>
        <CABLE from="4" fromPort="env" to="5" toPort="cv" colour="4"/>
        <CABLE from="4" fromPort="env" to="3" toPort="cv" colour="5"/>
        <CABLE from="1" fromPort="voct" to="3" toPort="key" colour="6"/>
        <CABLE from="5" fromPort="out" to="6" toPort="left" colour="7"/>
      </PATCH>)");
    ASSERT_NE (patch, nullptr);
    xml->addChildElement (patch.release());
    setStateXml (*plugin, *xml);
    plugin->prepareToPlay (rate, block);

    const long noteOff = 48000;
    const auto out = render (*plugin, (int) (96000 / block), { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                                               { noteOff, juce::MidiMessage::noteOff (1, 69) } });
    const auto& left = out[0];
    ASSERT_TRUE (finite (left) && finite (out[1]));
    EXPECT_LT (peakOf (left), 1.0f);

    const double hz = strongestFrequencyNear (left, 12000, 32768, 440.0);
    EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 4.0) << hz << " Hz";

    const float held = peakOf (left, (size_t) noteOff - 4800, (size_t) noteOff);
    // 700 ms after the release (33600 frames), over the next 20 ms.
    const float afterRelease = peakOf (left, (size_t) noteOff + 33600, (size_t) noteOff + 33600 + 960);
    ASSERT_GT (held, 0.01f);
    EXPECT_LT (20.0f * std::log10 (std::max (afterRelease, 1e-9f) / held), -40.0f);
}

TEST_F (Vst3Host, StateRoundTripsIntoANewInstance)
{
    plugin->prepareToPlay (rate, block);
    render (*plugin, 4, chordAt (0));
    macros (*plugin)[4]->setValueNotifyingHost (0.625f);

    // An edited patch: the Starter Patch without its reverb's cables is still
    // a patch, and the saved state records it as edited.
    auto xml = stateXml (*plugin);
    xml->getChildByName ("UI")->setAttribute ("presetEdited", true);
    auto* patch = xml->getChildByName ("PATCH");
    patch->setAttribute ("rows", 5);
    setStateXml (*plugin, *xml);
    render (*plugin, 4);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);   // as a host stores it

    auto other = makeInstance();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    other->prepareToPlay (rate, block);
    render (*other, 8, chordAt (0));

    EXPECT_FLOAT_EQ (macros (*other)[4]->getValue(), 0.625f);
    const auto restored = stateXml (*other);
    EXPECT_EQ (restored->getChildByName ("PATCH")->getIntAttribute ("rows"), 5);
    EXPECT_TRUE (restored->getChildByName ("PATCH")->isEquivalentTo (stateXml (*plugin)->getChildByName ("PATCH"), false));
    EXPECT_TRUE (restored->getChildByName ("UI")->getBoolAttribute ("presetEdited"));
}

// The first macro's stored value in a state ("" when the state has none).
juce::String firstMacroValueIn (const juce::XmlElement& state)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "macro_01")
            return child->getStringAttribute ("value");
    return {};
}

// A host may hand a macro a value that is not finite, through the processor
// in its block and through the controller. The plug-in keeps the default
// instead: it renders with it, saves it and restores it.
TEST_F (Vst3Host, AMacroValueThatIsNotFiniteFromTheHostIsTheDefault)
{
    plugin->prepareToPlay (rate, block);
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        auto* macro = macros (*plugin)[0];
        macro->setValueNotifyingHost (0.5f);
        render (*plugin, 2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ASSERT_EQ (firstMacroValueIn (*stateXml (*plugin)), "0.5");

        macro->setValue (value);
        EXPECT_TRUE (finite (render (*plugin, 2, chordAt (0))[0]));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // the controller's copy
        render (*plugin, 2);

        const auto state = stateXml (*plugin);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (firstMacroValueIn (*state), "0.0");
        EXPECT_EQ (macro->getCurrentValueAsText(), macro->getText (0.0f, 1024)) << "the plug-in shows the default";

        auto other = makeInstance();
        ASSERT_NE (other, nullptr);
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        other->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (macros (*other)[0]->getValue(), 0.0f);
    }

    // A state that carries "nan" restores the default, which the host reads.
    auto xml = stateXml (*plugin);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "macro_01")
            child->setAttribute ("value", "nan");
    setStateXml (*plugin, *xml);
    EXPECT_EQ (macros (*plugin)[0]->getValue(), 0.0f);
    EXPECT_EQ (firstMacroValueIn (*stateXml (*plugin)), "0.0");
}

TEST_F (Vst3Host, ProcessBlockAllocatesNothing)
{
    ASSERT_TRUE (ovn::test::AllocationCounter::available());
    plugin->prepareToPlay (rate, block);
    render (*plugin, 8, chordAt (0));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    long allocations = 0;
    for (int b = 0; b < 100; ++b)
    {
        midi.clear();
        if (b % 20 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 50 + b / 20, (juce::uint8) 90), 5);
        if (b % 20 == 10)
            midi.addEvent (juce::MidiMessage::noteOff (1, 50 + b / 20), 9);
        const ovn::test::AllocationCounter counter;
        plugin->processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

//==============================================================================
// The editor, as a host shows it: the plug-in's view attached to a window of
// the host's own, on the (virtual) display.

// The host's window around a plug-in's editor, shown until it goes. Going,
// the host's editor first tells the plug-in its view is removed, then its
// own window closes, as hosts do.
struct HostWindow
{
    explicit HostWindow (juce::AudioProcessor& p) : editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

TEST_F (Vst3Host, EditorOpensAtItsSizeAndClosesTwice)
{
    ASSERT_TRUE (plugin->hasEditor());
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        {
            HostWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr);
            EXPECT_EQ (plugin->getActiveEditor(), window.editor.get());
            pumpMessages (300);
            // The plug-in's view reports the editor's opening size.
            EXPECT_EQ (window.editor->getWidth(), 1400);
            EXPECT_EQ (window.editor->getHeight(), 860);
        }
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        pumpMessages (50);
    }

    // The plug-in still plays after its editor has come and gone.
    plugin->prepareToPlay (rate, block);
    const auto out = render (*plugin, 100, chordAt (10));
    EXPECT_GT (peakOf (out[0]), 0.01f);
}

TEST_F (Vst3Host, TwoInstancesShowTheirEditorsAtOnce)
{
    auto other = makeInstance();
    ASSERT_NE (other, nullptr);

    auto first = std::make_unique<HostWindow> (*plugin);
    HostWindow second (*other);
    ASSERT_NE (first->editor, nullptr);
    ASSERT_NE (second.editor, nullptr);
    pumpMessages (300);
    EXPECT_EQ (second.editor->getWidth(), 1400);

    // Closing one leaves the other working: it repaints, and it closes cleanly later.
    first.reset();
    pumpMessages (200);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    EXPECT_EQ (other->getActiveEditor(), second.editor.get());
    second.editor->repaint();
    pumpMessages (200);
    EXPECT_EQ (second.editor->getWidth(), 1400);
}

TEST (Vst3HostLifetime, StaysLoadedWhenTheHostLetsGo)
{
    // An update request's threads can outlive the last instance, so the
    // plug-in's code (and libcurl with it) must not be unloaded under them.
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioPluginFormatManager formatManager;
        formatManager.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formatManager.getFormat (0)->findAllTypesForFile (found, bundleFolder().getFullPathName());
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        auto instance = formatManager.createPluginInstance (*found[0], rate, block, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
    }
    // The framework's hosting has closed its handle to the module by now.

    void* stillLoaded = dlopen (OVN_VST3_BINARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (stillLoaded, nullptr);

    // Not by chance (symbols the toolchain happens to make unique pin a
    // module too): the module asks the loader itself never to unload it.
    link_map* module = nullptr;
    ASSERT_EQ (dlinfo (stillLoaded, RTLD_DI_LINKMAP, &module), 0);
    ElfW (Xword) flags = 0;
    for (const auto* entry = module->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_FLAGS_1)
            flags = entry->d_un.d_val;
    EXPECT_NE (flags & DF_1_NODELETE, 0u);

    dlclose (stillLoaded);
}

} // namespace
