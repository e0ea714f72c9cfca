#pragma once

// Runs part of a test in a child process under a limit that a user's machine
// sets at the worst moment: a full disk (files may not grow past a size, with
// SIGXFSZ ignored, so a write past it fails as on a full disk) or a process
// out of file handles (every handle it may have is taken, so no file opens).
// The child runs the code and reports back through its exit status; the
// parent then looks at what is on the disk.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <functional>

#if JUCE_LINUX || JUCE_MAC
 #include <csignal>
 #include <fcntl.h>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #define OVN_TEST_HAS_CHILD_LIMITS 1
#else
 #define OVN_TEST_HAS_CHILD_LIMITS 0
#endif

#if OVN_TEST_HAS_CHILD_LIMITS
namespace ovn::test
{

// Runs limit and then fn in a child process, and gives fn's result (0 to
// 255), 254 when limit failed, or -1 when the child died or took longer than
// 20 seconds.
inline int inChildProcess (const std::function<bool()>& limit, const std::function<int()>& fn)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit (limit() ? fn() : 254);

    for (int waitedMs = 0; waitedMs < 20000; waitedMs += 10)
    {
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        usleep (10000);
    }
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    return -1;
}

// A child whose files may hold at most limitBytes.
inline int inChildWithFileSizeLimit (rlim_t limitBytes, const std::function<int()>& fn)
{
    return inChildProcess ([limitBytes]
    {
        std::signal (SIGXFSZ, SIG_IGN);
        const struct rlimit limit { limitBytes, limitBytes };
        return setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }, fn);
}

// A child that cannot open another file: its limit of handles is lowered and
// every free handle below it is taken. What needs no handle (looking at a
// path, renaming, deleting) still works, as in a host with a large session.
inline int inChildWithoutFileHandles (const std::function<int()>& fn)
{
    return inChildProcess ([]
    {
        struct rlimit limit {};
        if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
            return false;
        limit.rlim_cur = 64;
        if (setrlimit (RLIMIT_NOFILE, &limit) != 0)
            return false;

        const int spare = open ("/dev/null", O_RDONLY);
        if (spare >= 0)
            while (dup (spare) >= 0) {}

        const int another = open ("/dev/null", O_RDONLY);
        return another < 0 && errno == EMFILE;
    }, fn);
}

// The same state in this process, for as long as the object lives, for code
// that cannot run in a child: a child shares the parent's connection to the
// display, and what it sends there breaks the parent's. Nothing else in the
// test may need a new file handle meanwhile.
class FileHandlesTaken
{
public:
    FileHandlesTaken()
    {
        if (getrlimit (RLIMIT_NOFILE, &previous) != 0)
            return;
        auto lowered = previous;
        lowered.rlim_cur = 256;
        if (setrlimit (RLIMIT_NOFILE, &lowered) != 0)
            return;
        limited = true;

        const int first = open ("/dev/null", O_RDONLY);
        if (first < 0)
            return;
        taken.add (first);
        for (int fd; (fd = dup (first)) >= 0;)
            taken.add (fd);
    }

    ~FileHandlesTaken()
    {
        for (const int fd : taken)
            close (fd);
        if (limited)
            setrlimit (RLIMIT_NOFILE, &previous);
    }

    // Whether a file can be opened now (it should not).
    static bool canOpenAFile()
    {
        const int fd = open ("/dev/null", O_RDONLY);
        if (fd < 0)
            return false;
        close (fd);
        return true;
    }

private:
    struct rlimit previous {};
    bool limited = false;
    juce::Array<int> taken;

    JUCE_DECLARE_NON_COPYABLE (FileHandlesTaken)
};

} // namespace ovn::test
#endif
