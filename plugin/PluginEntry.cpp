#include "engine/PluginProcessor.h"
#include "ui/editor/Editor.h"

// Both deliverables open the same editor: the VST3 in its host's window, the
// standalone program in its own.
juce::AudioProcessorEditor* OrvaneAudioProcessor::createEditor()
{
    return new OrvaneAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneAudioProcessor();
}
