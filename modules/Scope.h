#pragma once

#include <atomic>

namespace ovn
{

// What the scope screen reads from a scope module, on the message thread and
// without a lock: two rings of recent frames and where the next frame goes.
// The rings never move, so a buffer pointer stays valid for the module's life;
// the newest frames sit just behind the write position.
//
// The audio thread keeps writing while the screen reads, so every sample is an
// atomic written and read relaxed: a read is always well defined, and a frame
// overwritten mid-read only shows on the one picture drawn from it.
class ScopeSource
{
public:
    static constexpr int ringSize = 1 << 18;
    static constexpr int ringMask = ringSize - 1;

    virtual ~ScopeSource() = default;

    // Start of the ring of trace 0 (input A) or 1 (input B), ringSize samples.
    virtual const std::atomic<float>* getBuffer (int trace) const = 0;
    virtual int getWritePosition() const = 0;
    virtual double getSampleRate() const = 0;
};

static_assert (std::atomic<float>::is_always_lock_free, "the scope's rings need lock-free float atomics");

// Sample `index` of a ring, any integer, wrapped into it.
inline float ringSample (const std::atomic<float>* ring, int index) noexcept
{
    return ring[index & ScopeSource::ringMask].load (std::memory_order_relaxed);
}

} // namespace ovn
