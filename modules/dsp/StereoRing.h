#pragma once

#include <cmath>
#include <vector>

namespace ovn
{

// Linear interpolation at an absolute position of a ring of `length` samples,
// wrapping in both directions.
inline float readWrapped (const float* data, int length, double position) noexcept
{
    double q = std::fmod (position, (double) length);
    if (q < 0.0)
        q += (double) length;
    const double whole = std::floor (q);
    const int i = (int) whole % length;
    const int next = i + 1 == length ? 0 : i + 1;
    return data[i] + (float) (q - whole) * (data[next] - data[i]);
}

// Two channels of recorded audio addressed by absolute ring index: the
// capture buffers of the stutter and the grain cloud.
class StereoRing
{
public:
    // Message thread only: allocates.
    void resize (double seconds, double sampleRate)
    {
        length = (int) std::ceil (seconds * sampleRate) + 4;
        left.assign ((size_t) length, 0.0f);
        right.assign ((size_t) length, 0.0f);
        writePos = 0;
    }

    bool ready() const noexcept { return length > 4; }
    int size() const noexcept { return length; }

    // Where the next write will land.
    int writePosition() const noexcept { return writePos; }

    // Stores one frame and returns the index it went to.
    int write (float l, float r) noexcept
    {
        const int index = writePos;
        left[(size_t) index] = l;
        right[(size_t) index] = r;
        if (++writePos == length)
            writePos = 0;
        return index;
    }

    float readAt (int channel, double position) const noexcept
    {
        return readWrapped (channel == 0 ? left.data() : right.data(), length, position);
    }

private:
    std::vector<float> left, right;
    int length = 1;
    int writePos = 0;
};

} // namespace ovn
