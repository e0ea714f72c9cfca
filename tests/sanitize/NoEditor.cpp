#include "engine/PluginProcessor.h"

// The sanitizer tests run the processor without any interface: the editor
// and the plug-in wrappers are not part of this executable.
juce::AudioProcessorEditor* OrvaneAudioProcessor::createEditor()
{
    return nullptr;
}
