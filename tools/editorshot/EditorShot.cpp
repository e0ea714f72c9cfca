// Pictures the editor window as it opens with the Starter Patch: the header,
// the rack with its panels and cables, after a moment of a held chord so that
// meters, lamps and screens show what they do while playing.
//
//   ovn_editor_shot OUT.png [SCALE] [WIDTH]
//
// SCALE 1 (default) gives 1400 x 860; WIDTH sets another window width (the
// header at the minimum width of 1000, say).
//
// The editor is rendered offscreen, as the framework paints it into a window.
// Patches and settings live in a temporary application folder that is removed
// afterwards; the user's own files are never read, and automatic update
// checking is off there, so nothing goes to the network.

#include "engine/AppFolders.h"
#include "engine/PluginProcessor.h"
#include "ui/editor/Editor.h"
#include "ui/editor/SettingsFiles.h"
#include "tools/common/ImageFiles.h"
#include "tests/support/AppFolderScope.h"

#include <iostream>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double settleMs = 1500.0;

// Plays blocks of the patch while the editor's timers run, for settleMs of
// audio and at least as long on the clock.
void playAndSettle (OrvaneAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int note : { 48, 55, 60, 63, 67 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    const double blockMs = 1000.0 * blockSize / sampleRate;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (double played = 0.0; played < settleMs || juce::Time::getMillisecondCounterHiRes() - start < settleMs;
         played += blockMs)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) blockMs);
    }
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ovn_editor_shot OUT.png [SCALE] [WIDTH]\n";
        return 2;
    }
    const float scale = argc > 2 ? juce::jlimit (0.25f, 4.0f, juce::String (argv[2]).getFloatValue()) : 1.0f;
    const int width = argc > 3 ? juce::String (argv[3]).getIntValue() : 0;

    juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // Hidden first, so that not even the end of the run reaches the user's folder.
    ovn::setMissingApplicationFolderForTesting();
    const ovn::test::AppFolderScope appFolder;
    ovn::setSettings ({ { ovn::settingKeys::autoUpdateCheck, "0" } });

    OrvaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    OrvaneAudioProcessorEditor editor (processor);
    if (width > 0)
        editor.setSize (width, editor.getHeight());
    playAndSettle (processor);

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    out.getParentDirectory().createDirectory();
    if (! ovn::tools::writePng (image, out))
        return 1;
    std::cout << out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
