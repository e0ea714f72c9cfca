#pragma once

// A processor's state as a host saves it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovn::test
{

inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

} // namespace ovn::test
