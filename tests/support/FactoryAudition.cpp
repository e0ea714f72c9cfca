/*
 * Plays a patch on a fresh Rack in 512-frame blocks at the audition rate, collects both output
 * channels into a Take, and builds the Performances the factory tests use. perform puts note-ons
 * and note-offs at their exact frame offsets within a block and builds each block's transport from
 * the Performance's host. audition, fourNoteChord and heldNote all start from auditionWith, which
 * sets the hold length by category.
 */
#include "FactoryAudition.h"

#include "engine/Rack.h"
#include "engine/XmlValueTree.h"
#include "ui/editor/PatchLibrary.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace ovn::test
{

const char* hostName (Host host)
{
    return host == Host::playing ? "a playing host" : host == Host::stopped ? "a stopped host" : "no play head";
}

float Take::peak() const
{
    // Starts at 0, so a silent or empty take has a peak of 0.
    float p = 0.0f;
    for (const auto* side : { &left, &right })
        for (float x : *side)
            p = std::max (p, std::abs (x));
    return p;
}

Take perform (const juce::ValueTree& patch, const Performance& p)
{
    constexpr int blockSize = 512;

    Rack rack;
    rack.loadPatch (patch);
    rack.prepare (auditionRate);

    // Value-initialised to 0, as in a fresh instance; the rack reads the macros through these
    // pointers.
    std::array<std::atomic<float>, kMacroCount> macros {};
    std::array<const std::atomic<float>*, kMacroCount> macroPointers {};
    for (size_t i = 0; i < macros.size(); ++i)
        macroPointers[i] = &macros[i];

    // Example: startSeconds 0.5 gives press at frame 24000; with seconds 2.5, total is 24000 +
    // 120000.
    const auto press = (int) std::lround (p.startSeconds * auditionRate);
    const auto total = press + (int) (p.seconds * auditionRate);
    const auto release = press + (long) (p.holdSeconds * auditionRate);
    Take take;
    take.left.reserve ((size_t) total + blockSize);
    take.right.reserve ((size_t) total + blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int done = 0; done < total; done += blockSize)
    {
        juce::MidiBuffer midi;
        // The note-ons go in the block that holds press, at offset press - done: frame 24000 falls
        // in the block starting at 23552, at offset 448.
        if (press >= done && press < done + blockSize)
            for (int key : p.keys)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) p.velocity), press - done);
        // A release at or past total is never sent, so the keys stay down to the end.
        if (release < total && release >= done && release < done + blockSize)
            for (int key : p.keys)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), (int) (release - done));

        Transport transport;
        transport.bpm = p.bpm;
        transport.positionValid = p.host != Host::none;
        transport.playing = p.host == Host::playing;
        // Position at the block's start: at 120 BPM, the block at frame 48000 is at 2.0 quarter
        // notes.
        transport.ppqPosition = p.host == Host::playing ? done / auditionRate * p.bpm / 60.0 : 0.0;

        rack.processBlock (buffer, midi, macroPointers.data(), transport);
        // The last block is rendered whole, but only the frames up to total are kept.
        const int frames = std::min (blockSize, total - done);
        take.left.insert (take.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + frames);
        take.right.insert (take.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + frames);
    }
    return take;
}

juce::ValueTree embeddedFactoryDocument (const juce::String& name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (factoryResourceName (name).toRawUTF8(), size);
    // A missing resource gives an invalid tree.
    return data != nullptr ? valueTreeFromXml (juce::parseXML (juce::String::fromUTF8 (data, size))) : juce::ValueTree();
}

namespace
{

bool isBass (const juce::String& category)   { return category == "Bass"; }

bool holdsLong (const juce::String& category) { return category == "Pads" || category == "Sequences"; }

Performance auditionWith (const juce::String& category, std::vector<int> keys)
{
    Performance p;
    p.keys = std::move (keys);
    p.holdSeconds = holdsLong (category) ? 4.0 : 2.0;
    p.seconds = p.holdSeconds + 0.5;
    p.host = Host::stopped;
    return p;
}

} // namespace

Performance audition (const juce::String& category)
{
    if (isBass (category))
        return auditionWith (category, { 36 });
    if (category == "Keys" || category == "Pads")
        return auditionWith (category, { 60, 64, 67 });
    return auditionWith (category, { 60 });
}

Performance fourNoteChord (const juce::String& category, juce::Random& chance)
{
    constexpr double earliest = 0.01, latest = 1.0;
    auto p = auditionWith (category, isBass (category) ? std::vector<int> { 36, 43, 48, 52 }
                                                       : std::vector<int> { 48, 55, 60, 64 });
    p.startSeconds = earliest + (latest - earliest) * chance.nextDouble();
    return p;
}

Performance heldNote (const juce::String& category, int key)
{
    auto p = auditionWith (category, { key });
    // The take ends at the release frame, so no note-off is sent and the note is held for the
    // whole take.
    p.seconds = p.holdSeconds;
    return p;
}

} // namespace ovn::test
