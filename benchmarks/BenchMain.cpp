#include "BenchSupport.h"
#include "engine/PluginProcessor.h"
#include "simd/lanes/LaneKernels.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // OVN_BENCH_LANES=4: the four-lane kernels, as a processor without AVX2 runs them.
    if (const char* lanes = std::getenv ("OVN_BENCH_LANES"); lanes != nullptr && std::strcmp (lanes, "4") == 0)
        ovn::useLaneKernelsForTesting (ovn::runnableLaneKernels().sets[0]);
    std::cout << "Lane kernels: " << ovn::laneKernels().name << "\n";

    // The first processor of a process also builds the shared tables (band-limited
    // waves, wavetable banks): timed once, before anything else touches them.
    {
        const auto start = std::chrono::steady_clock::now();
        OrvaneAudioProcessor first;
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        std::cout << "First processor (with shared tables): " << ms << " ms\n";
    }
    // The framework's desktop (the window system's connection and the list of
    // displays, for which it may start a settings program and wait for it)
    // comes before the first window of any process, an editor's included:
    // timed once here too, so the rows time the editor alone.
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Desktop::getInstance().getDisplays();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        std::cout << "Desktop (with the displays): " << ms << " ms\n";
    }
    std::cout << "Cores: " << std::thread::hardware_concurrency() << "\n";

    ovn::bench::registerModuleBenchmarks();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
