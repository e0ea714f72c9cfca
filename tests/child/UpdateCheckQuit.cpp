// A program that starts an update check and quits while the request starts,
// as a program closed right after it opened does. The checker's tests run it
// many times over and expect every run to end normally.
//
//   ovn_update_check_quit <site address> <microseconds before quitting> <quit|exit>
//
// "quit" ends as the standalone program does: the last processor lets go of
// the checker, the framework shuts down, then main returns. "exit" leaves from
// the middle, the framework still up, as a host that calls exit does.

#include "updates/Checker.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    const juce::String siteAddress (argv[1]);
    const auto delay = std::chrono::microseconds (std::atoi (argv[2]));
    const bool exitFromTheMiddle = std::strcmp (argv[3], "exit") == 0;

    {
        const juce::ScopedJuceInitialiser_GUI framework;

        auto checker = ovn::updates::Checker::create (siteAddress);
        checker->check ({});
        std::this_thread::sleep_for (delay);
        checker.reset();

        if (exitFromTheMiddle)
            std::exit (0);
    }

    return 0;
}
