#include "modules/dsp/BandLimitedSteps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

// A residual read at `after` frames past its edge, frame by frame.
std::vector<float> residualAt (bool corner, float after, float size)
{
    std::vector<float> x (kStepFrames, 0.0f);
    const auto& steps = bandLimitedSteps();
    if (corner)
        addCorner (steps, x.data(), after, size);
    else
        addStep (steps, x.data(), after, size);
    return x;
}

TEST (BandLimitedSteps, ResidualsStartWhereThePlainShapeJumpsAndDieOut)
{
    const float delay = bandLimitedSteps().delay;
    EXPECT_GT (delay, 1.0f);
    EXPECT_LT (delay, 3.0f);

    // At the edge a step has not begun (its residual undoes the whole jump);
    // a corner's starts at the lag its straight stretches are read with.
    EXPECT_NEAR (residualAt (false, 0.0f, 2.0f)[0], -2.0f, 1.0e-6f);
    EXPECT_NEAR (residualAt (true, 0.0f, 1.0f)[0], delay, 1.0e-4f);

    for (bool corner : { false, true })
        for (float after : { 0.0f, 0.3f, 0.999f, 1.0f })
        {
            SCOPED_TRACE (juce::String (corner ? "corner " : "step ") + juce::String (after));
            const auto x = residualAt (corner, after, 1.0f);
            EXPECT_LT (std::abs (x.back()), 1.0e-3f);
            // Between tabulated offsets the read moves smoothly: one frame
            // later along the edge is the next frame of the residual.
            if (after < 1.0f)
            {
                const auto later = residualAt (corner, after + 1.0f / 4096.0f, 1.0f);
                for (int j = 0; j < kStepFrames; ++j)
                    EXPECT_NEAR (later[(size_t) j], x[(size_t) j], 2.0e-3f);
            }
        }

    // A whole frame later along the edge, the residual has moved on by a frame.
    const auto atOne = residualAt (false, 1.0f, 1.0f);
    const auto atZero = residualAt (false, 0.0f, 1.0f);
    for (int j = 0; j + 1 < kStepFrames; ++j)
        EXPECT_NEAR (atOne[(size_t) j], atZero[(size_t) j + 1], 1.0e-5f);
}

} // namespace
} // namespace ovn
