#pragma once

// Hostile inputs for every place that reads a user file or a host's blob: the
// texts that crash or freeze the framework's XML parser, and the files that
// are not files (FIFOs, devices, huge sparse files). Each is made in the test;
// nothing is checked in. Rows that could block forever run under a Watchdog.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#if JUCE_LINUX || JUCE_MAC
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #define OVN_TEST_HAS_FIFOS 1
#else
 #define OVN_TEST_HAS_FIFOS 0
#endif

namespace ovn::test
{

// <root> and then 100,000 elements nested inside each other, closed properly.
inline std::string deeplyNested (const std::string& root, int depth = 100000)
{
    std::string text = "<" + root + ">";
    text.reserve ((size_t) depth * 7 + 64);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</" + root + ">";
}

// The 83-byte entity that refers to itself.
inline std::string selfReferencingEntity (const std::string& root)
{
    return "<!DOCTYPE " + root + " [<!ENTITY a \"X&a;\">]><" + root + " name=\"&a;\"/>";
}

// A SYSTEM entity naming an endless device.
inline std::string systemEntity (const std::string& root)
{
    return "<!DOCTYPE " + root + " [<!ENTITY z SYSTEM \"/dev/zero\">]><" + root + " name=\"&z;\"/>";
}

// Nesting the depth limit must see although quoted values hold "/>" and ">":
// a scanner that took them for markup would count it shallower.
inline std::string nestingBehindQuotes (const std::string& root, int depth)
{
    std::string text = "<" + root + " a='/>' b=\"/>\">";
    for (int i = 0; i < depth; ++i)
        text += "<a v='/>' w=\"x>y\" z='<a>'>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</" + root + ">";
}

// Nesting hidden from a naive scanner in a comment that the parser does not
// read as a comment: "&x" runs up to the next ';' inside the "comment".
inline std::string nestingBehindAFakeComment (const std::string& root, int depth)
{
    std::string text = "<" + root + " v=\"&x\"><!--;\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</" + root + ">-->";
}

inline bool writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.data(), bytes.size());
}

// A sparse file of exactly this size: nothing is written, nothing read.
inline bool makeSparseFile (const juce::File& file, juce::int64 size)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    out.flush();
   #if OVN_TEST_HAS_FIFOS
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
   #else
    return out.setPosition (size - 1) && out.writeByte (0);
   #endif
}

#if OVN_TEST_HAS_FIFOS
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool makeSymlink (const juce::File& link, const juce::String& target)
{
    link.getParentDirectory().createDirectory();
    link.deleteFile();
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// A reader blocked in open() on this FIFO gets going again (and then sees
// its end) once a writer has opened and closed it.
inline void releaseFifoReader (const juce::File& fifo)
{
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
}
#endif

// Fails a row that blocks instead of waiting for the suite's time-out: after
// the given time it records that it fired and runs the release action (which
// should unblock the row, say by opening a FIFO's other end); if even that
// does not end the row within a few seconds more, the process is ended.
class Watchdog
{
public:
    Watchdog (std::string rowName, int seconds, std::function<void()> releaseAction = {})
        : row (std::move (rowName)), release (std::move (releaseAction)),
          thread ([this, seconds] { watch (seconds); })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }

    bool fired() const noexcept { return hasFired.load(); }

private:
    void watch (int seconds)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (wake.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
            return;

        hasFired = true;
        if (release)
            release();

        if (wake.wait_for (lock, std::chrono::seconds (5), [this] { return done; }))
            return;

        std::fprintf (stderr, "Watchdog: \"%s\" is still blocked; ending the test process\n", row.c_str());
        std::fflush (stderr);
        std::_Exit (3);
    }

    const std::string row;
    const std::function<void()> release;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool> hasFired { false };
    std::thread thread;
};

} // namespace ovn::test
