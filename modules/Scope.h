#pragma once

namespace ovn
{

// What the scope screen reads from a scope module, on the message thread and
// without a lock: two rings of recent frames and where the next frame goes.
// The rings never move, so a buffer pointer stays valid for the module's life;
// the newest frames sit just behind the write position.
class ScopeSource
{
public:
    static constexpr int ringSize = 1 << 18;
    static constexpr int ringMask = ringSize - 1;

    virtual ~ScopeSource() = default;

    // Start of the ring of trace 0 (input A) or 1 (input B), ringSize floats.
    virtual const float* getBuffer (int trace) const = 0;
    virtual int getWritePosition() const = 0;
    virtual double getSampleRate() const = 0;
};

} // namespace ovn
