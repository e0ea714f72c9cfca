#include "BenchSupport.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The first processor of a process also builds the shared tables (band-limited
    // waves, wavetable banks): timed once, before anything else touches them.
    {
        const auto start = std::chrono::steady_clock::now();
        OrvaneAudioProcessor first;
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        std::cout << "First processor (with shared tables): " << ms << " ms\n";
    }
    std::cout << "Cores: " << std::thread::hardware_concurrency() << "\n";

    ovn::bench::registerModuleBenchmarks();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
