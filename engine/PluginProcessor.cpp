#include "PluginProcessor.h"

#include "AppFolders.h"
#include "MacroParameter.h"
#include "NumberText.h"
#include "PatchFile.h"
#include "UiState.h"
#include "XmlGate.h"
#include "XmlValueTree.h"
#include "updates/Checker.h"

#include <cmath>

namespace
{
    namespace uiKeys = ovn::uiKeys;
    const juce::Identifier patchTag ("PATCH");
    const juce::Identifier uiTag ("UI");
    const juce::Identifier parameterTag ("PARAM");   // the framework's name for a parameter's element
    const juce::Identifier parameterIdKey ("id");
    const juce::Identifier parameterValueKey ("value");

    constexpr const char* stateType = "ORVANE";

    // The preset a saved state names; the Starter Patch when it names none.
    ovn::Rack::PresetInfo presetInfoOf (const juce::ValueTree& ui)
    {
        return { ui.getProperty (uiKeys::presetCategory, "").toString(), ui.getProperty (uiKeys::presetName, "Starter Patch").toString() };
    }

    // The macro index of a parameter id ("macro_01" to "macro_64"), or -1.
    int macroIndexOf (const juce::var& id)
    {
        if (! id.isString())
            return -1;
        const auto& text = id.toString();
        if (! text.startsWith ("macro_"))
            return -1;
        const auto digits = text.getCharPointer() + 6;
        const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
        if (! isDigit (digits[0]) || ! isDigit (digits[1]) || digits[2] != 0)
            return -1;
        const int index = (int) (digits[0] - '0') * 10 + (int) (digits[1] - '0') - 1;
        return juce::isPositiveAndBelow (index, ovn::kMacroCount) ? index : -1;
    }

    // What the parameter state takes of a restored state: for each macro
    // parameter the first child that names it, leaving out the patch and the
    // view settings, which are no parameters and are not saved as such. Each
    // becomes an element as the framework writes a parameter ("PARAM", not
    // the stored element's name, which may be of any length) with its id and
    // its value when that is a finite number, else the default (which the
    // framework would give a parameter without one, and then save none). A
    // macro that no child names keeps its current value, as the framework
    // keeps it, but in its place among the others, so that the next save
    // writes what a later one writes. Whatever else the root holds is read by
    // nobody, and would otherwise be written back with every later save.
    juce::ValueTree parameterStateOf (const juce::ValueTree& restored, const juce::ValueTree& patch,
                                      const juce::ValueTree& ui, const std::array<float, ovn::kMacroCount>& current)
    {
        std::array<juce::ValueTree, ovn::kMacroCount> stored;
        for (const auto& child : restored)
        {
            if (child == patch || child == ui)
                continue;
            if (const auto* id = child.getPropertyPointer (parameterIdKey))
                if (const int index = macroIndexOf (*id); index >= 0 && ! stored[(size_t) index].isValid())
                    stored[(size_t) index] = child;
        }

        juce::ValueTree state (stateType);
        for (int i = 0; i < ovn::kMacroCount; ++i)
        {
            juce::ValueTree parameter (parameterTag);
            parameter.setProperty (parameterIdKey, OrvaneAudioProcessor::macroParameterId (i), nullptr);
            double value = current[(size_t) i];
            if (stored[(size_t) i].isValid())
            {
                const auto* text = stored[(size_t) i].getPropertyPointer (parameterValueKey);
                value = text != nullptr ? ovn::numberFromOutside (*text) : ovn::kMacroDefaultValue;
                if (! std::isfinite (value))
                    value = ovn::kMacroDefaultValue;
            }
            parameter.setProperty (parameterValueKey, value, nullptr);
            state.appendChild (parameter, nullptr);
        }
        return state;
    }

    // Room for the host's MIDI of one block, and for what the keyboard state
    // adds: at most a note-off for every note of every channel (a panic), 9
    // bytes each, with margin.
    constexpr int hostMidiRoomBytes = 40960;
    constexpr int keyboardMidiRoomBytes = 24576;

    // Note and controller messages; longer ones (system exclusive) mean
    // nothing to the keyboard state.
    constexpr int channelMessageBytes = 3;

    // The framework's binary XML: this number, the text's length, the text.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // Root, "PATCH" or "UI", "MODULE"; the rest is room.
    constexpr int stateXmlDepth = 10;

    // The text inside a state in the framework's binary XML, unpacked as the
    // framework unpacks it, then read through the XML gate (the framework's
    // own reader hands the text straight to the parser).
    std::unique_ptr<juce::XmlElement> stateXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8
            || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (length <= 0)
            return {};

        const auto textBytes = juce::jmin (sizeInBytes - 8, length);
        if (textBytes > OrvaneAudioProcessor::stateMaxTextBytes)
            return {};
        return ovn::parseUntrustedXml (juce::addBytesToPointer (data, 8), (size_t) textBytes,
                                       ovn::patchXmlLimits (stateXmlDepth));
    }
}

OrvaneAudioProcessor::OrvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createMacroLayout()),
      updateChecker (ovn::updates::Checker::getShared())
{
    for (int i = 0; i < ovn::kMacroCount; ++i)
        macroValues[(size_t) i] = parameters.getRawParameterValue (macroParameterId (i));

    uiState.addListener (this);
    refreshUiSnapshot();
    blockMidi.ensureSize ((size_t) (hostMidiRoomBytes + keyboardMidiRoomBytes));

    // The weak reference's shared part is made here, on the message thread,
    // so a state restored on a host's thread only copies it.
    [[maybe_unused]] const juce::WeakReference<OrvaneAudioProcessor> self (this);

    loadStarterPatch();
    rack.clearHistory();
}

OrvaneAudioProcessor::~OrvaneAudioProcessor()
{
    // First. The last processor's release returns at once: a request in
    // flight is let go, finishes on its own threads and answers nobody.
    updateChecker.reset();
    uiState.removeListener (this);
}

juce::String OrvaneAudioProcessor::macroParameterId (int index)
{
    return "macro_" + juce::String (index + 1).paddedLeft ('0', 2);
}

juce::AudioProcessorValueTreeState::ParameterLayout OrvaneAudioProcessor::createMacroLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < ovn::kMacroCount; ++i)
        layout.add (std::make_unique<ovn::MacroParameter> (juce::ParameterID { macroParameterId (i), 1 },
                                                           "Macro " + juce::String (i + 1)));
    return layout;
}

bool OrvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void OrvaneAudioProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    blockSize = maximumBlockSize;
    rack.prepare (rate);
    keyboardState.reset();
}

void OrvaneAudioProcessor::panic()
{
    keyboardState.allNotesOff (0);
    rack.requestReset();
}

const juce::MidiBuffer& OrvaneAudioProcessor::mergeKeyboardEvents (const juce::MidiBuffer& hostMidi, int frames) noexcept
{
    // A flood of host MIDI goes to the rack as it is; the keyboard state then
    // catches up with its pending events in the next block.
    if (hostMidi.data.size() > hostMidiRoomBytes)
        return hostMidi;

    // The keyboard state reads the notes and adds its events into our copy;
    // what it cannot read (system exclusive) joins afterwards.
    blockMidi.clear();
    bool anyLong = false;
    for (const auto event : hostMidi)
    {
        if (event.numBytes <= channelMessageBytes)
            blockMidi.addEvent (event.data, event.numBytes, event.samplePosition);
        else
            anyLong = true;
    }

    // A panic's note-offs arrive here, through the keyboard state's own lock.
    keyboardState.processNextMidiBuffer (blockMidi, 0, frames, true);

    if (anyLong)
        for (const auto event : hostMidi)
            if (event.numBytes > channelMessageBytes)
                blockMidi.addEvent (event.data, event.numBytes, event.samplePosition);
    return blockMidi;
}

void OrvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int frames = buffer.getNumSamples();

    const auto& blockEvents = mergeKeyboardEvents (midi, frames);

    ovn::Transport transport;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            transport.positionValid = true;
            transport.playing = position->getIsPlaying();
            if (const auto bpm = position->getBpm())
                transport.bpm = *bpm;
            if (const auto ppq = position->getPpqPosition())
                transport.ppqPosition = *ppq;
        }
    }

    rack.processBlock (buffer, blockEvents, macroValues.data(), transport);

    blocksProcessed.fetch_add (1);
    lastChannelCount.store (buffer.getNumChannels());
    if (const int events = blockEvents.getNumEvents(); events > 0)
        midiEventsProcessed.fetch_add (events);

    if (buffer.getNumChannels() > 0 && ! buffer.hasBeenCleared() && frames > 0)
    {
        const auto range = buffer.findMinMax (0, 0, frames);
        const float peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        if (peak > outputPeak.load())
            outputPeak.store (peak);
    }

    midi.clear();
}

int OrvaneAudioProcessor::currentStamp() const noexcept
{
    return rack.getGraphVersion() + rack.getEditCounter();
}

void OrvaneAudioProcessor::refreshUiSnapshot()
{
    auto copy = uiState.createCopy();
    const juce::ScopedLock sl (uiSnapshotLock);
    uiSnapshot = copy;
}

juce::ValueTree OrvaneAudioProcessor::copyUiSnapshot() const
{
    const juce::ScopedLock sl (uiSnapshotLock);
    return uiSnapshot.createCopy();
}

void OrvaneAudioProcessor::applyUiState (const juce::ValueTree& restored)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        uiState.copyPropertiesAndChildrenFrom (restored, nullptr);
        return;
    }

    // Off the message thread: a save that follows at once sees the restored
    // settings, and the tree the editor listens to changes on its own thread.
    {
        const juce::ScopedLock sl (uiSnapshotLock);
        uiSnapshot = restored.createCopy();
    }
    juce::WeakReference<OrvaneAudioProcessor> self (this);
    auto copy = restored.createCopy();
    juce::MessageManager::callAsync ([self, copy]
    {
        if (auto* processor = self.get())
            processor->uiState.copyPropertiesAndChildrenFrom (copy, nullptr);
    });
}

void OrvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    for (const auto& tag : { patchTag, uiTag })
    {
        const auto child = state.getChildWithName (tag);
        if (child.isValid())
            state.removeChild (child, nullptr);
    }

    bool edited = false;
    ovn::Rack::PresetInfo preset;
    {
        // The patch, its name and its edited flag describe one state of the
        // rack, even while the message thread edits it.
        const juce::ScopedLock sl (rack.getLock());
        state.appendChild (rack.savePatch (false), nullptr);
        preset = rack.getPresetInfo();
        edited = currentStamp() != cleanStamp.load();
    }

    auto ui = ovn::boundedUiState (copyUiSnapshot());
    ui.setProperty (uiKeys::presetCategory, preset.category, nullptr);
    ui.setProperty (uiKeys::presetName, preset.name, nullptr);
    ui.setProperty (uiKeys::presetEdited, edited, nullptr);
    state.appendChild (ui, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = stateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    const auto tree = ovn::valueTreeFromXml (std::move (xml));
    const auto patch = tree.getChildWithName (patchTag);
    const auto storedUi = tree.getChildWithName (uiTag);
    const auto ui = storedUi.isValid() ? ovn::boundedUiState (storedUi) : juce::ValueTree();

    std::array<float, ovn::kMacroCount> current {};
    for (int i = 0; i < ovn::kMacroCount; ++i)
        if (const auto* value = macroValues[(size_t) i])
            current[(size_t) i] = value->load();
    parameters.replaceState (parameterStateOf (tree, patch, storedUi, current));

    if (ui.isValid())
        applyUiState (ui);

    if (patch.isValid())
    {
        // Hosts may restore on any thread: the rack's lock keeps the message
        // thread's edits and reads out until the patch, its history and its
        // clean stamp are in place together. What takes long is built first.
        ovn::Rack::prepareToLoad (patch);
        const juce::ScopedLock sl (rack.getLock());
        rack.loadPatch (patch);
        rack.clearHistory();
        rack.setPresetInfo (presetInfoOf (ui));
        const bool edited = ui.isValid() && (bool) ui.getProperty (uiKeys::presetEdited, false);
        cleanStamp.store (currentStamp() - (edited ? 1 : 0));
    }
}

void OrvaneAudioProcessor::loadEmptyRack()
{
    rack.loadEmpty();
    setPresetInfo ({}, "Empty Rack");
}

void OrvaneAudioProcessor::loadBasicPolysynth()
{
    rack.buildBasicPolysynth();
    setPresetInfo ({}, "Basic Polysynth");
}

void OrvaneAudioProcessor::loadStarterPatch()
{
    rack.buildStarterPatch();
    setPresetInfo ({}, "Starter Patch");
}

bool OrvaneAudioProcessor::loadPatchFile (const juce::File& file)
{
    ovn::PatchFileRead outcome;
    return loadPatchFile (file, outcome);
}

bool OrvaneAudioProcessor::loadPatchFile (const juce::File& file, ovn::PatchFileRead& outcome)
{
    auto xml = ovn::readPatchFile (file, outcome);
    if (xml == nullptr)
        return false;

    const auto patch = ovn::valueTreeFromXml (std::move (xml));
    rack.loadPatch (patch);

    const auto folder = ovn::patchFolder();
    const auto parent = file.getParentDirectory();
    juce::String name, category;
    if (file.isAChildOf (folder))
    {
        name = file.getFileNameWithoutExtension();
        category = ovn::patchFolderCategory (parent, folder.getFullPathName());
    }
    else
    {
        name = patch.getProperty ("name", file.getFileNameWithoutExtension()).toString();
        category = patch.getProperty ("category", parent.getFileName()).toString();
    }

    setPresetInfo (category, name);
    return true;
}

// The preset's name lives with the rack, so that an undo or redo across a
// patch load brings back the name with the patch; the saved state takes it
// from there.
void OrvaneAudioProcessor::setPresetInfo (const juce::String& category, const juce::String& name)
{
    const juce::ScopedLock sl (rack.getLock());
    rack.setPresetInfo ({ category, name });
    cleanStamp.store (currentStamp());
}

juce::String OrvaneAudioProcessor::getPresetName() const
{
    return rack.getPresetInfo().name;
}

juce::String OrvaneAudioProcessor::getPresetCategory() const
{
    return rack.getPresetInfo().category;
}

bool OrvaneAudioProcessor::isPresetEdited() const
{
    return currentStamp() != cleanStamp.load();
}
