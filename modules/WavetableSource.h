#pragma once

// What the panel's wavetable display reads from the wavetable oscillator:
// the table it plays and where in it voice 0 was last. Message thread.

#include "dsp/BandLimitedTables.h"

namespace ovn
{

class WavetableSource
{
public:
    virtual ~WavetableSource() = default;

    // The user table when one is loaded, else the selected bank; never null.
    virtual const BandLimitedTable* getTable() const = 0;

    // Morph position 0..1 of voice 0 on the last frame it played.
    virtual float getPosition() const = 0;
};

} // namespace ovn
