// The standalone program's session file, fed what kept the program from
// starting: a damaged file never does. Each row starts the program's holder
// on the file (the plug-in state restored, the audio setup opened) under a
// watchdog, bounds the largest single allocation of that start, and quits
// again; a file that is refused leaves the Starter Patch, and is kept aside
// whole when the new session is written.

#include "engine/PluginProcessor.h"
#include "engine/StandaloneStateFile.h"
#include "engine/XmlGate.h"
#include "support/AllocationCounter.h"
#include "support/HostileFiles.h"
#include "support/ProcessorState.h"
#include "support/StandaloneStart.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ovn
{
namespace
{

using namespace test;

constexpr juce::int64 kB = 1024, MB = 1024 * 1024;

// A session as the program writes it: the plug-in's state with preset
// "Velvet", an audio setup and the window's place.
std::string healthySession()
{
    const auto folder = juce::File::createTempFile ("session");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Orvane.settings");
    {
        OrvaneAudioProcessor processor;
        processor.loadBasicPolysynth();
        processor.setPresetInfo ("Pads", "Velvet");

        StandaloneStateFile session (file);
        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "ALSA");
        session.setValue ("audioSetup", &audio);
        session.setValue (StandaloneStateFile::pluginStateKey, stateOf (processor).toBase64Encoding());
        session.setValue ("windowX", 40);
        session.setValue ("windowY", 30);
    }
    const auto text = file.loadFileAsString().toStdString();
    folder.deleteRecursively();
    return text;
}

std::string sessionWith (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

std::string pluginState (const std::string& encoded)
{
    return sessionWith ("  <VALUE name=\"filterState\" val=\"" + encoded + "\"/>\n");
}

// The framework's binary form: its magic, the number of values, then each
// key and value as text ending in a zero byte.
std::string binarySession (const char* magic)
{
    std::string bytes (magic, 4);
    bytes += std::string ("\x01\x00\x00\x00", 4);
    bytes += std::string ("filterState\0", 12);
    bytes += std::string ("-1.\0", 4);
    return bytes;
}

// An audio setup held as text that the framework's parser would read with
// one level of its stack per element.
std::string deepAudioSetupAsText (int depth)
{
    std::string inner;
    for (int i = 0; i < depth; ++i)
        inner += "&lt;a&gt;";
    return sessionWith ("  <VALUE name=\"audioSetup\" val=\"" + inner + "\"/>\n");
}

struct SessionRow
{
    std::string name;
    std::function<bool (const juce::File&)> make;
    bool restores;                  // the session's own patch comes back
    juce::int64 maxAllocation;      // largest single allocation while the program starts
};

std::function<bool (const juce::File&)> bytes (std::string content)
{
    return [content = std::move (content)] (const juce::File& f) { return writeBytes (f, content); };
}

std::vector<SessionRow> sessionRows()
{
    const auto healthy = healthySession();
    const auto deep = deeplyNested ("PROPERTIES", 50000);
    std::vector<SessionRow> rows {
        { "healthy", bytes (healthy), true, 64 * MB },
        { "healthy, with a byte order mark", bytes ("\xef\xbb\xbf" + healthy), true, 64 * MB },
        { "a state of size -1 (106 bytes)", bytes (pluginState ("-1.")), false, 64 * kB },
        { "a state of size 4294967295", bytes (pluginState ("4294967295.")), false, 64 * kB },
        { "a state larger than the processor restores", bytes (pluginState ("999999999999.AAAA")), false, 64 * kB },
        { "a state larger than its text", bytes (pluginState ("300000000.AAAA")), false, 64 * kB },
        { "a state with a sign", bytes (pluginState ("+12.AAAAAAAAAAAAAAAAAAAA")), false, 64 * kB },
        { "the framework's binary form (24 bytes)", bytes (binarySession ("PROP")), false, 64 * kB },
        { "the framework's compressed binary form", bytes (binarySession ("CPRP")), false, 64 * kB },
        { "50,000 nested elements (350 KB)", bytes (deep), false, (juce::int64) deep.size() + 64 * kB },
        { "an audio setup of 50,000 nested elements as text", bytes (deepAudioSetupAsText (50000)), false, 2 * MB },
        { "self-referencing entity", bytes (selfReferencingEntity ("PROPERTIES")), false, 64 * kB },
        { "another root", bytes ("<PATCH/>"), false, 64 * kB },
        { "one byte over the cap",
          [] (const juce::File& f) { return makeSparseFile (f, StandaloneStateFile::maxFileBytes() + 1); }, false, 64 * kB },
    };
   #if OVN_TEST_HAS_FIFOS
    rows.push_back ({ "FIFO", [] (const juce::File& f) { return makeFifo (f); }, false, 64 * kB });
    rows.push_back ({ "link to /dev/zero", [] (const juce::File& f) { return makeSymlink (f, "/dev/zero"); }, false, 64 * kB });
   #endif
    return rows;
}

// What lies at a path, a FIFO or a link included, as the test compares it.
juce::String describe (const juce::File& f)
{
    if (f.isSymbolicLink())
        return "link to " + f.getNativeLinkedTarget();
    if (f.existsAsFile() && ! isRegularFile (f))
        return "no regular file";
    if (f.getSize() > MB)   // the sparse file past the cap is never read
        return "size " + juce::String (f.getSize());
    return juce::String::toHexString (f.loadFileAsString().hashCode64()) + " " + juce::String (f.getSize());
}

// The largest single allocation of what runs inside, when the counter works.
template <typename Fn>
juce::int64 largestAllocationOf (Fn&& fn)
{
    const AllocationCounter counter;
    fn();
    return (juce::int64) counter.largest();
}

TEST (HostileInputs, StandaloneSessionFile)
{
    // A start without a session file: the processor's and the audio setup's own.
    const auto startWithoutFile = largestAllocationOf ([]
    {
        StandaloneStart start (juce::File::createTempFile ("settings"));
    });

    for (const auto& row : sessionRows())
    {
        SCOPED_TRACE (row.name);
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ovn-session-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("Orvane.settings");
        ASSERT_TRUE (row.make (file));
        const auto before = describe (file);

        const Watchdog watchdog (row.name, 10, [file]
        {
           #if OVN_TEST_HAS_FIFOS
            releaseFifoReader (file);
           #endif
        });

        // Reading the file takes what its size asks at most; the start adds
        // nothing to what a start without a file takes.
        const auto reading = largestAllocationOf ([&] { const StandaloneStateFile session (file); });
        std::unique_ptr<StandaloneStart> start;
        const auto starting = largestAllocationOf ([&] { start = std::make_unique<StandaloneStart> (file); });

        EXPECT_EQ (start->processor().getPresetName(), row.restores ? "Velvet" : "Starter Patch");
        EXPECT_EQ (start->session->found(), row.restores ? StandaloneStateFile::Found::read
                                                          : StandaloneStateFile::Found::refused);
        if (AllocationCounter::available())
        {
            EXPECT_LE (reading, row.maxAllocation);
            EXPECT_LE (starting, juce::jmax (row.maxAllocation, startWithoutFile));
        }

        // Quitting writes the new session; a refused file is kept aside first, as it was.
        start->quit();
        start.reset();
        const auto aside = folder.getChildFile ("Orvane (unreadable).settings");
        EXPECT_EQ (aside.existsAsFile() || aside.isSymbolicLink(), ! row.restores);
        if (! row.restores)
        {
            EXPECT_EQ (describe (aside), before);
        }
        EXPECT_TRUE (isRegularFile (file));

        // The next start restores what was quit: the Starter Patch after a refused file.
        {
            const StandaloneStart next (file);
            EXPECT_EQ (next.session->found(), StandaloneStateFile::Found::read);
            EXPECT_EQ (next.processor().getPresetName(), row.restores ? "Velvet" : "Starter Patch");
        }
        EXPECT_FALSE (watchdog.fired());
        folder.deleteRecursively();
    }
}

} // namespace
} // namespace ovn
