// Every lane kernel, and the table of them that this unit's width exports.
// Included once by each lane kernel unit, after its lane header.

#include <cstring>
#include <type_traits>

namespace ovn::OVN_LANES_NS
{
namespace
{
#include "simd/FastMathFunctions.inl"
}
}

#include "LaneMath.inl"
#include "TableLanes.inl"
#include "PortLanes.inl"
#include "HalfBandLanes.inl"
#include "WavefolderLanes.inl"
#include "VcfLanes.inl"
#include "TripleOscLanes.inl"
#include "WavetableLanes.inl"
#include "VcoLanes.inl"

namespace ovn::OVN_LANES_NS
{

extern const LaneKernels kernels;
const LaneKernels kernels {
    OVN_LANES_NAME,
    lanes,
    copySanitised,
    halfBandUp,
    halfBandDown,
    wavefolder,
    vcfControls,
    vcfFilter,
    tripleOscVoice,
    wavetable,
    vco,
};

} // namespace ovn::OVN_LANES_NS
