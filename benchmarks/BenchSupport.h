#pragma once

// Shared set-up for the benchmarks: a processor-free rack driven the way the
// host drives the plug-in, and the figures every table reports.

#include "engine/Rack.h"

#include <benchmark/benchmark.h>

namespace ovn::bench
{

constexpr double benchRate = 48000.0;

// Cost per second of audio and real-time factor, from the frames rendered.
inline void reportRealTime (benchmark::State& state, long framesPerIteration)
{
    state.counters["x_realtime"] = benchmark::Counter ((double) framesPerIteration / benchRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
}

void registerModuleBenchmarks();

} // namespace ovn::bench
