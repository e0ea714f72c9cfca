// A read of a user's file must tell a broken file (read to its end and no
// good, or no regular file at all) from one that could not be opened or read
// at the moment: only the first may be moved aside and replaced.

#include "engine/XmlGate.h"
#include "support/ChildProcess.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovn
{
namespace
{

using namespace test;

// Turns an outcome into a name so that a failed EXPECT_STREQ prints readable words; "?" covers a
// value outside the four enumerators.
const char* nameOf (FileReadOutcome outcome)
{
    switch (outcome)
    {
        case FileReadOutcome::read:     return "read";
        case FileReadOutcome::missing:  return "missing";
        case FileReadOutcome::refused:  return "refused";
        case FileReadOutcome::notRead:  return "not read";
    }
    return "?";
}

class FileReadOutcomeTest : public ::testing::Test
{
protected:
    FileReadOutcomeTest() { folder.createDirectory(); }
    ~FileReadOutcomeTest() override { folder.deleteRecursively(); }

    // Reads once through the form that reports the cap, checks that bytes come back only when the
    // outcome is read, then reads again through the shorter form and expects the same outcome, so
    // both forms agree on every case.
    FileReadOutcome outcomeOf (const juce::File& f, bool& overTheCap) const
    {
        juce::MemoryBlock bytes;
        bool changed = false;
        const auto outcome = readRegularFileOutcome (f, cap, bytes, changed, overTheCap);
        EXPECT_EQ (outcome == FileReadOutcome::read, bytes.getSize() > 0);
        EXPECT_EQ (readRegularFileOutcome (f, cap, bytes, changed), outcome);
        return outcome;
    }

    // big.xml is written one byte past this cap (1025 bytes), so it must come back refused with
    // overTheCap set.
    static constexpr juce::int64 cap = 1024;
    // A fresh Uuid gives each test its own folder; the constructor creates it and the destructor
    // deletes it with everything inside.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("ovn-read-" + juce::Uuid().toString());
    juce::File file (const char* name) const { return folder.getChildFile (name); }
};

TEST_F (FileReadOutcomeTest, SaysWhyNothingWasRead)
{
    ASSERT_TRUE (writeBytes (file ("good.xml"), "<S/>"));
    ASSERT_TRUE (writeBytes (file ("big.xml"), std::string ((size_t) cap + 1, 'x')));
    // A directory with a file's name is no regular file, so it must be refused rather than read.
    ASSERT_TRUE (file ("folder.xml").createDirectory().wasOk());

    struct Case { const char* name; juce::File file; FileReadOutcome outcome; bool overTheCap = false; };
    std::vector<Case> cases {
        { "regular", file ("good.xml"), FileReadOutcome::read },
        { "missing", file ("missing.xml"), FileReadOutcome::missing },
        { "in a missing folder", file ("nowhere").getChildFile ("x.xml"), FileReadOutcome::missing },
        { "over the cap", file ("big.xml"), FileReadOutcome::refused, true },
        { "folder", file ("folder.xml"), FileReadOutcome::refused },
    };
   #if OVN_TEST_HAS_FIFOS
    // FIFOs and symlinks are made only where the platform allows them: a dangling link reads as
    // missing, a loop of links as refused.
    ASSERT_TRUE (makeFifo (file ("fifo.xml")));
    ASSERT_TRUE (makeSymlink (file ("dangling.xml"), file ("gone.xml").getFullPathName()));
    ASSERT_TRUE (makeSymlink (file ("loop1.xml"), file ("loop2.xml").getFullPathName()));
    ASSERT_TRUE (makeSymlink (file ("loop2.xml"), file ("loop1.xml").getFullPathName()));
    cases.push_back ({ "FIFO", file ("fifo.xml"), FileReadOutcome::refused });
    cases.push_back ({ "dangling link", file ("dangling.xml"), FileReadOutcome::missing });
    cases.push_back ({ "loop of links", file ("loop1.xml"), FileReadOutcome::refused });
   #endif

    for (const auto& c : cases)
    {
        // The flag starts as the opposite of the expected value, so the check below passes only if
        // the read really writes it.
        bool overTheCap = ! c.overTheCap;
        EXPECT_STREQ (nameOf (outcomeOf (c.file, overTheCap)), nameOf (c.outcome)) << c.name;
        EXPECT_EQ (overTheCap, c.overTheCap) << c.name;
    }
}

#if OVN_TEST_HAS_CHILD_LIMITS
TEST_F (FileReadOutcomeTest, AFileThatCannotBeOpenedIsNotReadRatherThanBroken)
{
    ASSERT_TRUE (writeBytes (file ("good.xml"), "<S/>"));

    // Looking at a path needs no handle: a missing file still reads as missing.
    const int result = inChildWithoutFileHandles ([this]
    {
        juce::MemoryBlock bytes;
        bool changed = false;
        // Runs in a child process that cannot open files: bit 1 means good.xml was not read, bit 2
        // means no bytes came back, bit 4 means the missing file still reads as missing.
        return (readRegularFileOutcome (file ("good.xml"), cap, bytes, changed) == FileReadOutcome::notRead ? 1 : 0)
             | (bytes.isEmpty() ? 2 : 0)
             | (readRegularFileOutcome (file ("missing.xml"), cap, bytes, changed) == FileReadOutcome::missing ? 4 : 0);
    });
    // 7 is 1 | 2 | 4: all three held.
    EXPECT_EQ (result, 7);
}
#endif

} // namespace
} // namespace ovn
