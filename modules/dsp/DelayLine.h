#pragma once

#include <cmath>
#include <vector>

namespace ovn
{

// A mono ring of recent samples read back at a fractional delay: the short
// modulated lines of the chorus and the flanger.
class DelayLine
{
public:
    // Message thread only: allocates.
    void resize (double seconds, double sampleRate)
    {
        buffer.assign ((size_t) (seconds * sampleRate) + 4, 0.0f);
        writePos = 0;
    }

    // A line that was never sized holds nothing; its users pass their signal through.
    bool empty() const noexcept { return buffer.empty(); }

    void push (float x) noexcept
    {
        buffer[(size_t) writePos] = x;
        if (++writePos == (int) buffer.size())
            writePos = 0;
    }

    // Delay 0 is the sample pushed last; fractions interpolate linearly.
    float read (float delaySamples) const noexcept
    {
        const int length = (int) buffer.size();
        float p = (float) writePos - 1.0f - delaySamples;
        while (p < 0.0f)
            p += (float) length;
        const float whole = std::floor (p);
        const int i = (int) whole % length;
        const int next = i + 1 == length ? 0 : i + 1;
        return buffer[(size_t) i] + (p - whole) * (buffer[(size_t) next] - buffer[(size_t) i]);
    }

private:
    std::vector<float> buffer;
    int writePos = 0;
};

} // namespace ovn
