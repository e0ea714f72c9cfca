#pragma once

// exp2, sine and tangent accurate to a few parts in 10^7, with no calls and no
// branches: per-frame pitch and cutoff loops built on them vectorise, where
// the library functions would leave one call per voice and frame.
//
// The functions themselves are in FastMathFunctions.inl, so that the lane
// kernels can hold copies of their own in their own namespace.

#include <cstdint>
#include <cstring>

namespace ovn
{

#include "FastMathFunctions.inl"

} // namespace ovn
