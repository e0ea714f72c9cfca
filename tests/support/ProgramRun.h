#pragma once

// Runs a built program of ours as a user starts it: in a process of its own,
// with an environment the test chooses (HOME in a temporary folder, DISPLAY
// set, unset or pointing nowhere), its error stream caught, under a time-out.
// The test may interrupt it (Ctrl+C) once a condition holds.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

#if JUCE_LINUX
 #include <csignal>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #define OVN_TEST_HAS_PROGRAM_RUNS 1
 extern char** environ;
#else
 #define OVN_TEST_HAS_PROGRAM_RUNS 0
#endif

#if OVN_TEST_HAS_PROGRAM_RUNS
namespace ovn::test
{

struct ProgramRun
{
    bool started = false;
    bool finished = false;       // on its own, or after the interrupt, within the time-out
    bool interrupted = false;
    int exitCode = -1;           // when it exited
    int signal = 0;              // when a signal ended it
    std::string errors;          // its error stream
};

// The environment of this process with the given variables set ("NAME=value")
// and those named in unset removed.
inline std::vector<std::string> environmentWith (const std::vector<std::string>& set,
                                                 const std::vector<std::string>& unset = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        bool replaced = false;
        for (const auto& s : set)
            replaced = replaced || s.substr (0, s.find ('=')) == name;
        for (const auto& u : unset)
            replaced = replaced || u == name;
        if (! replaced)
            env.push_back (entry);
    }
    env.insert (env.end(), set.begin(), set.end());
    return env;
}

// Runs program with env until it ends or timeoutMs pass (then it is killed).
// When interruptWhen is given it is asked every 50 ms, and the first time it
// holds the program gets SIGINT, as from Ctrl+C in its terminal.
inline ProgramRun runProgram (const std::string& program, const std::vector<std::string>& env, int timeoutMs,
                              const std::function<bool()>& interruptWhen = {})
{
    ProgramRun run;
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return run;
    fcntl (pipeEnds[0], F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

    std::vector<char*> argv { const_cast<char*> (program.c_str()), nullptr };
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    pid_t child = 0;
    run.started = posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);

    const auto drain = [&]
    {
        char buffer[4096];
        for (ssize_t got; (got = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
            run.errors.append (buffer, (size_t) got);
    };

    for (int waitedMs = 0; run.started; waitedMs += 50)
    {
        drain();
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
        {
            run.finished = true;
            if (WIFEXITED (status))
                run.exitCode = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                run.signal = WTERMSIG (status);
            break;
        }
        if (waitedMs >= timeoutMs)
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
            break;
        }
        if (interruptWhen && ! run.interrupted && interruptWhen())
        {
            kill (child, SIGINT);
            run.interrupted = true;
        }
        usleep (50 * 1000);
    }
    drain();
    close (pipeEnds[0]);
    return run;
}

} // namespace ovn::test
#endif
