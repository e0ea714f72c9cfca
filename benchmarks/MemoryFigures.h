#pragma once

// The process's memory as the kernel counts it, for benchmarks that report
// what a load costs at its peak (Linux only; -1 where there is none to read).

#include <juce_core/juce_core.h>

#include <malloc.h>

namespace ovn::bench
{

constexpr double megabyte = 1024.0 * 1024.0;

// A line of /proc/self/status in bytes: "VmRSS:" (resident now) or
// "VmHWM:" (the peak since the last reset).
inline juce::int64 memoryLine (const char* key)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}

// Gives freed memory back, then lets the peak start again from what the
// process holds now.
inline void resetPeakMemory()
{
    malloc_trim (0);
    juce::File ("/proc/self/clear_refs").replaceWithText ("5");
}

} // namespace ovn::bench
