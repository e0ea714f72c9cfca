#pragma once

// The standalone program's state file: the framework's standalone window keeps
// its session there (the plug-in state, the audio and MIDI setup, the window's
// place). The framework's own writer reports a cut-off file on a full disk as
// saved, which cost the user the old session and the new one. This keeps the
// framework's place, name and format, and writes through the program's
// verified write instead, so the old file stays whenever a new one cannot be
// written whole.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace ovn
{

class StandaloneStateFile final : public juce::PropertySet,
                                  private juce::Timer
{
public:
    // Reads the file as the framework does (a missing or unreadable file gives
    // no values).
    explicit StandaloneStateFile (const juce::File& file);

    // Writes a change that is not saved yet.
    ~StandaloneStateFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Writes every value now, in the framework's XML form: one "VALUE" element
    // per key under "PROPERTIES", a value that is XML as its child, any other
    // as its "val" attribute. False when the file could not be written whole;
    // it then holds what it held before, and the values stay to be saved.
    bool save();

    // save() when a value changed since the last successful save.
    bool saveIfNeeded();

    // A change is written this long after the last one, as the framework does,
    // and when the object goes.
    static constexpr int saveDelayMs = 3000;

private:
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneStateFile)
};

} // namespace ovn
