// The eight-lane kernels for AVX2 without FMA: built with -mavx2 -mno-fma,
// chosen only on processors that have AVX2. Without fused multiply-adds every
// lane rounds as the four-lane kernels' lanes do, so they give the same values.
//
// This unit must share no function with the rest of the program: it includes
// only the plain declarations of LaneKernels.h, the intrinsics and its own
// lane header, and defines everything in its own namespace (the wide-lanes
// test checks the object file).

#define OVN_LANES_NS lanes8
#define OVN_LANES_NAME "8 lanes"

#include "LaneKernels.h"
#include "Lanes8.h"
#include "LaneKernelTable.inl"
