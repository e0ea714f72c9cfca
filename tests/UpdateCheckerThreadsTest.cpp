// The update checker's threads against requests that block the way a stuck
// host-name lookup does: neither the fetch nor the cancel returns until the
// lookup ends. The message thread must never wait for them, the deadline must
// answer anyway, and every request and thread must go once the lookup ends.
// Also built under ThreadSanitizer (scripts/tsan.sh).

#include "support/MessagePump.h"
#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using namespace ovn::updates;
using ovn::test::pumpMessagesUntil;

constexpr int lookupMs = 20000;

constexpr const char* goodAnswer = R"({"orvane":{"version":"1.0.1","page":"https://www.mirefold.example/p"}})";

// What the test and its requests share; requests hold it, so it stays while
// any of them is still stuck.
struct Lookups
{
    juce::WaitableEvent ends { true };
    juce::String answer;                 // what a fetch returns once its lookup ends
    std::atomic<int> made { 0 }, fetching { 0 }, cancels { 0 }, alive { 0 };
};

class StuckRequest final : public Request
{
public:
    explicit StuckRequest (std::shared_ptr<Lookups> shared) : lookups (std::move (shared))
    {
        ++lookups->made;
        ++lookups->alive;
    }

    ~StuckRequest() override { --lookups->alive; }

    juce::String fetch() override
    {
        ++lookups->fetching;
        lookups->ends.wait (lookupMs);
        return lookups->answer;
    }

    // As the framework's cancel does during a lookup: it waits for the lookup.
    void cancel() override
    {
        ++lookups->cancels;
        lookups->ends.wait (lookupMs);
    }

private:
    std::shared_ptr<Lookups> lookups;
};

std::shared_ptr<Checker> stuckChecker (const std::shared_ptr<Lookups>& lookups, int deadlineMs = 10000)
{
    Checker::Limits limits;
    limits.deadlineMs = deadlineMs;
    return Checker::create ([lookups] { return std::make_unique<StuckRequest> (lookups); }, limits);
}

struct Answer
{
    int calls = 0;
    bool ok = false;
    Release release;
};

std::shared_ptr<Answer> ask (Checker& checker)
{
    auto answer = std::make_shared<Answer>();
    checker.check ([answer] (bool ok, const Release& release)
    {
        ++answer->calls;
        answer->ok = ok;
        answer->release = release;
    });
    return answer;
}

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// The threads the checker names, by the names the system keeps (the first
// 15 characters).
int updateThreadsRunning()
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().startsWith ("Orvane update"))
            ++count;
    return count;
}

// Lets the lookups end and waits until their requests and threads are gone.
bool lookupsEndAndEverythingGoes (Lookups& lookups, int threadsBefore)
{
    lookups.ends.signal();
    return pumpMessagesUntil ([&] { return lookups.alive == 0 && updateThreadsRunning() <= threadsBefore; }, 10000);
}

TEST (UpdateCheckerThreads, ReleasingDuringAStuckLookupReturnsAtOnce)
{
    const int threadsBefore = updateThreadsRunning();
    auto lookups = std::make_shared<Lookups>();
    auto checker = stuckChecker (lookups);
    const auto answer = ask (*checker);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return lookups->fetching == 1; }, 5000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    EXPECT_LT (millisecondsSince (start), 1000.0);

    // The cancel runs on the request's own thread, and is stuck there with the lookup.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return lookups->cancels == 1; }, 5000));
    EXPECT_EQ (lookups->alive, 1);
    EXPECT_GE (updateThreadsRunning(), 2);

    // Once the lookup ends, the request and its threads go, and nobody is answered.
    lookups->answer = goodAnswer;
    EXPECT_TRUE (lookupsEndAndEverythingGoes (*lookups, threadsBefore));
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (answer->calls, 0);
}

TEST (UpdateCheckerThreads, TheDeadlineAnswersWhileTheLookupIsStuck)
{
    const int threadsBefore = updateThreadsRunning();
    auto lookups = std::make_shared<Lookups>();
    lookups->answer = goodAnswer;
    const int deadlineMs = 300;
    auto checker = stuckChecker (lookups, deadlineMs);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto first = ask (*checker);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first->calls > 0; }, 10000));
    const auto elapsed = millisecondsSince (start);
    EXPECT_FALSE (first->ok);
    EXPECT_GE (elapsed, deadlineMs - 50.0);
    EXPECT_LT (elapsed, deadlineMs + 2000.0);

    // The stuck request does not hold up the next check: that one gets a
    // request and a deadline of its own.
    const auto second = ask (*checker);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return second->calls > 0; }, 10000));
    EXPECT_FALSE (second->ok);
    EXPECT_EQ (lookups->made, 2);
    EXPECT_EQ (lookups->cancels, 2);

    // Answers that come after their deadline call nobody a second time.
    EXPECT_TRUE (lookupsEndAndEverythingGoes (*lookups, threadsBefore));
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (first->calls, 1);
    EXPECT_EQ (second->calls, 1);
}

TEST (UpdateCheckerThreads, AnAnswerBeforeTheDeadlineIsTheOnlyOne)
{
    const int threadsBefore = updateThreadsRunning();
    auto lookups = std::make_shared<Lookups>();
    lookups->answer = goodAnswer;
    lookups->ends.signal();
    const int deadlineMs = 500;
    auto checker = stuckChecker (lookups, deadlineMs);

    const auto answer = ask (*checker);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answer->calls > 0; }, 10000));
    EXPECT_TRUE (answer->ok);
    EXPECT_EQ (answer->release.version, "1.0.1");

    // The request ended, so nothing is cancelled, and the deadline passes unheard.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return lookups->alive == 0 && updateThreadsRunning() <= threadsBefore; }, 10000));
    pumpMessagesUntil ([] { return false; }, deadlineMs + 100);
    EXPECT_EQ (answer->calls, 1);
    EXPECT_EQ (lookups->cancels, 0);
}

TEST (UpdateCheckerThreads, ReleasedOnAnyThreadAroundTheDeadline)
{
    // Releases that race the deadline and the answer, on the message thread
    // and on another one: nothing is answered twice or after the release.
    const int threadsBefore = updateThreadsRunning();
    auto lookups = std::make_shared<Lookups>();
    lookups->answer = goodAnswer;
    std::vector<std::shared_ptr<Answer>> answers;

    for (int round = 0; round < 40; ++round)
    {
        if (round == 20)
            lookups->ends.signal();   // the second half answers at once

        auto checker = stuckChecker (lookups, round % 4);
        answers.push_back (ask (*checker));
        pumpMessagesUntil ([] { return false; }, round % 3);

        if (round % 2 == 0)
            checker.reset();
        else
            std::thread ([released = std::move (checker)]() mutable { released.reset(); }).join();
    }

    EXPECT_TRUE (lookupsEndAndEverythingGoes (*lookups, threadsBefore));
    pumpMessagesUntil ([] { return false; }, 100);
    for (const auto& answer : answers)
        EXPECT_LE (answer->calls, 1);
    EXPECT_EQ (lookups->made, 40);
}

} // namespace
