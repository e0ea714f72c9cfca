/*
 * Keeps every wavetable for the process: the built-in banks, and user tables keyed by a hash of
 * their 16-bit frames, so the same content loaded twice shares one table. Stored patch samples
 * whose rebuilt table hashes differently are mapped through builtFrom. A lock guards both lists,
 * but the costly builds and hashing run outside it.
 */
#include "WavetableRegistry.h"
#include "WavetableData.h"
#include "WavetableImport.h"
#include "engine/NameLength.h"

namespace ovn
{

WavetableRegistry::WavetableRegistry()
    : banks (buildWavetableBanks())
{
    for (const auto& table : banks)
        names.add (table->name);
}

const BandLimitedTable& WavetableRegistry::bank (int index) const noexcept
{
    // A negative index gives the first bank, and one past the end gives the last.
    return *banks[(size_t) juce::jlimit (0, (int) banks.size() - 1, index)];
}

const BandLimitedTable* WavetableRegistry::registerUserTable (std::unique_ptr<BandLimitedTable> table)
{
    if (table == nullptr)
        return nullptr;

    // The hashing is done before the lock is taken, so the lock is held only for the list search.
    table->key = contentKey (tableToInt16 (*table));

    const juce::ScopedLock sl (lock);
    for (const auto& existing : userTables)
        if (existing->key == table->key)
            return existing.get();

    userTables.push_back (std::move (table));
    return userTables.back().get();
}

const BandLimitedTable* WavetableRegistry::findUserTable (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& table : userTables)
        if (table->key == key)
            return table.get();
    for (const auto& [dataKey, table] : builtFrom)
        if (dataKey == key)
            return table;
    return nullptr;
}

const BandLimitedTable* WavetableRegistry::tableFromStoredData (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto dataKey = contentKey (bytes);
    // findUserTable takes the lock itself, so it must be called before this function takes it.
    if (const auto* known = findUserTable (dataKey))
        return known;

    const auto* table = registerUserTable (tableFromInt16 (withinFileNameLength (name), bytes));
    // Re-quantising a rebuilt table need not reproduce the stored bytes. Mapping the data's own
    // key to the table lets the next load of the same data skip the rebuild.
    if (table != nullptr && table->key != dataKey)
    {
        const juce::ScopedLock sl (lock);
        builtFrom.emplace_back (dataKey, table);
    }
    return table;
}

WavetableRegistry& wavetableBanks()
{
    static WavetableRegistry registry;
    return registry;
}

const BandLimitedTable* importWavetable (WavetableRegistry& registry, const juce::File& file, juce::String& error)
{
    WavetableCycles cycles;
    if (! readWavetableCycles (file, cycles, error))
        return nullptr;
    return registry.registerUserTable (buildTableFromFrames (cycles.name, cycles.frames));
}

juce::MemoryBlock tableToInt16 (const BandLimitedTable& table)
{
    return int16FromFrames (table.frames2048);
}

std::unique_ptr<BandLimitedTable> tableFromInt16 (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto frames = framesFromInt16 (bytes);
    // Null when the bytes hold no whole frame.
    if (frames.empty())
        return nullptr;
    return buildTableFromFrames (name, frames);
}

} // namespace ovn
