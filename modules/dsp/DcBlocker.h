#pragma once

namespace ovn
{

// First-order high-pass that removes a constant offset: y = x - x[-1] + pole * y[-1].
struct DcBlocker
{
    float lastIn = 0.0f;
    float lastOut = 0.0f;

    float process (float x, float pole) noexcept
    {
        const float y = x - lastIn + pole * lastOut;
        lastIn = x;
        lastOut = y;
        return y;
    }

    void clear() noexcept { lastIn = lastOut = 0.0f; }
};

} // namespace ovn
