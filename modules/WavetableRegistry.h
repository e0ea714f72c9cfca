#pragma once

// The one owner of every wavetable in the process: the eight banks computed at
// start-up and every user table loaded since. Nothing is freed before exit, so
// a table pointer handed to the audio thread stays valid however often the
// message thread swaps it, and an undo step that names a table only by its key
// can always find it again.

#include "dsp/BandLimitedTables.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace ovn
{

class WavetableRegistry
{
public:
    // Builds the eight banks: thousands of FFTs, message thread, once per process.
    WavetableRegistry();

    juce::StringArray names;                                   // bank names in bank order
    std::vector<std::unique_ptr<BandLimitedTable>> banks;      // one per name

    // The bank at an index clamped to the bank range.
    const BandLimitedTable& bank (int index) const noexcept;

    // Takes a new table, keys it by content, and returns the registered one:
    // an existing table with the same key (the new one is dropped), else the
    // new one. None for none.
    const BandLimitedTable* registerUserTable (std::unique_ptr<BandLimitedTable> table);

    // The table with this key, or the one built from stored samples of this
    // key (a rebuilt table's own key can differ from the data's); none when
    // neither is registered.
    const BandLimitedTable* findUserTable (const juce::String& key) const;

    // The table for a patch's stored 16-bit samples: the one already built
    // from the same samples, else a new one, built (which takes up to a few
    // hundred milliseconds) without any lock held and registered, under the
    // name cut to a file name's length (it came from one, and is saved again
    // with every patch that uses the table). None when the samples hold no
    // whole frame.
    const BandLimitedTable* tableFromStoredData (const juce::String& name, const juce::MemoryBlock& bytes);

private:
    // Each table lives in its own allocation, so growing the list never moves one.
    std::vector<std::unique_ptr<BandLimitedTable>> userTables;
    // Content keys of stored samples, each with the table built from them.
    std::vector<std::pair<juce::String, const BandLimitedTable*>> builtFrom;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (WavetableRegistry)
};

// The process's registry, built on first use and kept until exit.
WavetableRegistry& wavetableBanks();

// The eight banks in bank order, each named after its bank.
std::vector<std::unique_ptr<BandLimitedTable>> buildWavetableBanks();

// Reads a WAV or AIFF file into a registered user table; none with the message
// for the user in `error` when the file can't be used.
const BandLimitedTable* importWavetable (WavetableRegistry& registry, const juce::File& file, juce::String& error);

// A table's frames as 16-bit samples: what a patch stores and the key hashes.
juce::MemoryBlock tableToInt16 (const BandLimitedTable& table);

// A table rebuilt from 16-bit samples, or none when they hold no whole frame.
std::unique_ptr<BandLimitedTable> tableFromInt16 (const juce::String& name, const juce::MemoryBlock& bytes);

} // namespace ovn
