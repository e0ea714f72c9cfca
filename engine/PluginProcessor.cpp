#include "PluginProcessor.h"

OrvaneAudioProcessor::OrvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

OrvaneAudioProcessor::~OrvaneAudioProcessor() = default;

bool OrvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void OrvaneAudioProcessor::prepareToPlay (double, int) {}

void OrvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

void OrvaneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void OrvaneAudioProcessor::setStateInformation (const void*, int) {}
