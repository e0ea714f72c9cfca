// The four-lane kernels on the baseline instruction set: what every
// processor runs, and the only width on ARM and other machines.

#define OVN_LANES_NS lanes4
#define OVN_LANES_NAME "4 lanes"

#include "LaneKernels.h"
#include "Lanes4.h"
#include "LaneKernelTable.inl"
