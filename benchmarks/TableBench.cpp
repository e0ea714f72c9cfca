// The band-limited tables' cost on the message thread and in memory: building
// the eight banks (once per process), building a user table of 256 frames
// (an import or a patch's stored table), and what all shared tables occupy.

#include "BenchSupport.h"

#include "modules/WavetableRegistry.h"
#include "modules/dsp/BandLimitedTables.h"

#include <cmath>

namespace ovn::bench
{
namespace
{

double tableMegabytes (const BandLimitedTable& table)
{
    const size_t floats = table.samples.capacity() + table.frames2048.capacity() + table.steps.capacity();
    return (double) (floats * sizeof (float)) / (1024.0 * 1024.0);
}

void buildBanks (benchmark::State& state)
{
    double megabytes = 0.0;
    for (auto _ : state)
    {
        const auto banks = buildWavetableBanks();
        megabytes = 0.0;
        for (const auto& bank : banks)
            megabytes += tableMegabytes (*bank);
    }
    megabytes += tableMegabytes (rampTables()) + tableMegabytes (triangleTables());
    state.counters["tables_MB"] = megabytes;
}
BENCHMARK (buildBanks)->Name ("Message/BuildWavetableBanks")->Unit (benchmark::kMillisecond)->Iterations (5);

// 256 cycles of a bright, changing wave, as a long imported file gives them.
void buildUserTable (benchmark::State& state)
{
    std::vector<std::vector<float>> frames (256, std::vector<float> ((size_t) kFrameSamples));
    for (size_t k = 0; k < frames.size(); ++k)
        for (int n = 0; n < kFrameSamples; ++n)
        {
            const double p = (double) n / kFrameSamples;
            frames[k][(size_t) n] = (float) std::tanh ((1.0 + 0.05 * (double) k) * std::sin (juce::MathConstants<double>::twoPi * p));
        }

    for (auto _ : state)
        benchmark::DoNotOptimize (buildTableFromFrames ("user", frames));
}
BENCHMARK (buildUserTable)->Name ("Message/BuildUserTable256Frames")->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace
} // namespace ovn::bench
