#pragma once

// The standalone program's state file: the framework's standalone window keeps
// its session there (the plug-in state, the audio and MIDI setup, the window's
// place). The framework's own writer reports a cut-off file on a full disk as
// saved, which cost the user the old session and the new one; its reader
// takes whatever lies at the path, and a damaged file then kept the program
// from starting at all. This keeps the framework's place, name and format,
// reads through the program's XML gate and writes through the program's
// verified write, so the old file stays whenever a new one cannot be written
// whole, and a file that cannot be read is kept aside rather than lost.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace ovn
{

class StandaloneStateFile final : public juce::PropertySet,
                                  private juce::Timer
{
public:
    // Reads the file: the framework's XML form, from a regular file of at
    // most maxFileBytes, within the gate's bounds (see Found).
    explicit StandaloneStateFile (const juce::File& file);

    // Writes a change that is not saved yet.
    ~StandaloneStateFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // What the file held when the program started.
    enum class Found
    {
        nothing,    // no file: the program starts as new
        read,       // every value
        refused,    // not the framework's XML form, or beyond the bounds (a
                    // FIFO or a device in its place, too large, too deep), or
                    // a plug-in state that cannot be restored: it gave no
                    // values, or all but that state. The first save that
                    // writes a whole new file keeps the old one aside, as
                    // "<name> (unreadable)<extension>".
        notRead     // a file that could not be opened or read now; it is
                    // never written over in this run
    };
    Found found() const noexcept { return foundAtStart; }

    // Writes every value now, in the framework's XML form: one "VALUE" element
    // per key under "PROPERTIES", a value that is XML as its child, any other
    // as its "val" attribute. False when the file could not be written whole
    // (or may not be written, see Found); it then holds what it held before,
    // and the values stay to be saved.
    bool save();

    // save() when a value changed since the last successful save.
    bool saveIfNeeded();

    // A change is written this long after the last one, as the framework does,
    // and when the object goes.
    static constexpr int saveDelayMs = 3000;

    // The key of the plug-in's state: its bytes in the framework's base64
    // form (the size in decimal, a '.', then the body).
    static constexpr const char* pluginStateKey = "filterState";

    // The largest plug-in state the processor restores, in bytes.
    static juce::int64 maxPluginStateBytes();

    // The largest file read: that state in base64, with room for the rest.
    static juce::int64 maxFileBytes();

    // Whether the framework's standalone holder can decode this value safely:
    // a size of decimal digits at most maxPluginStateBytes and no larger than
    // the body can hold, then the body. The holder allocates that size
    // before it decodes, unchecked, so a stray sign or a huge number ends the
    // program at every start.
    static bool isRestorablePluginState (const juce::String& encoded);

private:
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    Found foundAtStart = Found::nothing;
    bool keepOldFile = false;     // a refused file, until a save has kept it aside
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneStateFile)
};

} // namespace ovn
