// Every lane kernel, and the table of them that this unit's width exports.
// Included once by each lane kernel unit, after its lane header.

#include "LaneMath.inl"
#include "HalfBandLanes.inl"
#include "WavefolderLanes.inl"

namespace ovn::OVN_LANES_NS
{

extern const LaneKernels kernels;
const LaneKernels kernels {
    OVN_LANES_NAME,
    lanes,
    halfBandUp,
    halfBandDown,
    wavefolder,
};

} // namespace ovn::OVN_LANES_NS
