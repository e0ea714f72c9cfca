#include "simd/FloatVec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ovn
{
namespace
{

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The register forms must give the very values of the scalar ones, so a loop
// may switch between them without changing a sample.
TEST (FastMath, RegisterSinCycleMatchesTheScalarOneBitForBit)
{
    std::vector<float> phases { 0.0f, -0.0f, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 1.0f, -1.0f,
                                0.2500001f, 0.4999999f, -0.4999999f, 1.5f, -2.25f, 123.456f, -1000.3f };
    for (int i = -4000; i <= 4000; ++i)
        phases.push_back ((float) i * 0.000731f);

    while (phases.size() % (size_t) floatVecLanes != 0)
        phases.push_back (0.1f);

    for (size_t i = 0; i < phases.size(); i += (size_t) floatVecLanes)
    {
        alignas (32) float in[floatVecLanes], out[floatVecLanes];
        std::copy (phases.begin() + (long) i, phases.begin() + (long) i + floatVecLanes, in);
        storeVec (out, sinCycle (loadVec (in)));
        for (int k = 0; k < floatVecLanes; ++k)
            ASSERT_TRUE (sameBits (out[k], sinCycle (in[k]))) << in[k] << ": " << out[k] << " vs " << sinCycle (in[k]);

        // The form for phases in [0, 1] gives the same bits there.
        for (auto& p : in)
            p = std::abs (p) <= 1.0f ? std::abs (p) : 1.0f;
        storeVec (out, sinUnitCycle (loadVec (in)));
        for (int k = 0; k < floatVecLanes; ++k)
            ASSERT_TRUE (sameBits (out[k], sinCycle (in[k]))) << in[k] << ": " << out[k] << " vs " << sinCycle (in[k]);
    }
}

TEST (FastMath, SinCycleFollowsTheSine)
{
    for (int i = -500; i <= 500; ++i)
    {
        const float p = (float) i * 0.0123f;
        EXPECT_NEAR (sinCycle (p), std::sin (2.0 * juce::MathConstants<double>::pi * (double) p), 2e-6);
    }
}

} // namespace
} // namespace ovn
