// The eight-lane kernels for AVX2 with FMA: built with -mavx2 -mfma and
// contraction on, so multiply-adds fuse (one rounding instead of two: values
// differ from the four-lane kernels' in the last bits). Chosen on processors
// with both.
//
// Like WideLanesAvx2.cpp, it shares no function with the rest of the program.

#define OVN_LANES_NS lanes8fma
#define OVN_LANES_NAME "8 lanes, FMA"

#include "LaneKernels.h"
#include "Lanes8.h"
#include "LaneKernelTable.inl"
