#include "Checker.h"

#include "MakerSite.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace ovn::updates
{
namespace
{
    constexpr const char* productKey = "orvane";

    // How long starting a request may wait for its threads to be under way;
    // they are in a moment, unless the system is starved.
    constexpr int threadStartWaitMs = 1000;

    // Linux refuses a thread name longer than the 15 characters it keeps.
    void nameThisThread (const juce::String& name)
    {
       #if JUCE_LINUX
        juce::Thread::setCurrentThreadName (name.substring (0, 15));
       #else
        juce::Thread::setCurrentThreadName (name);
       #endif
    }

    struct SharedChecker
    {
        juce::SpinLock lock;
        std::weak_ptr<Checker> checker;
    };

    SharedChecker& sharedChecker()
    {
        static SharedChecker shared;
        return shared;
    }
}

//==============================================================================
// One request and what its two threads share: the fetching thread, and the
// watch that gives the answer up at the deadline and cancels. Each thread
// holds the flight, so it lives until the later of them ends, however long a
// lookup keeps them after the checker has gone.
class Checker::Flight
{
public:
    Flight (std::unique_ptr<Request> requestToRun, int deadline, std::weak_ptr<Checker> owner)
        : request (std::move (requestToRun)), deadlineMs (deadline), checker (std::move (owner))
    {
    }

    // Starts both threads; when one cannot start, the request fails at once.
    //
    // Returns once both run their own code. A thread's start-up in the
    // framework reads a holder that the exit handlers destroy, so a thread
    // still starting when the process exits would crash it; the first
    // request's threads start right before a quick quit too.
    static void start (const std::shared_ptr<Flight>& flight)
    {
        const auto priority = juce::Thread::Priority::low;
        const bool watching = juce::Thread::launch (priority, [flight] { flight->watchStarted.signal(); flight->watch(); });
        const bool fetching = watching && juce::Thread::launch (priority, [flight] { flight->fetchStarted.signal(); flight->fetch(); });
        flight->launched.signal();

        if (watching)
            flight->watchStarted.wait (threadStartWaitMs);
        if (fetching)
            flight->fetchStarted.wait (threadStartWaitMs);

        if (! watching)
            flight->settle (juce::String());
        else if (! fetching)
            flight->finish (juce::String());
    }

    // The checker lets go: nothing more reaches the message thread, and the
    // request is cancelled on the watch's thread, never the caller's.
    void abandon()
    {
        settle (std::nullopt);
        wake.signal();
    }

private:
    void fetch()
    {
        launched.wait();
        nameThisThread ("Orvane update check");

        finish (request->fetch());
    }

    void watch()
    {
        launched.wait();
        nameThisThread ("Orvane update deadline");

        // The deadline gives the failure now, whatever the request is stuck in.
        if (! wake.wait (deadlineMs))
            settle (juce::String());

        if (! fetched.load())
            request->cancel();
    }

    void finish (const juce::String& body)
    {
        fetched.store (true);
        settle (body);
        wake.signal();
    }

    // The first of the answer, the deadline (an empty body) and the checker's
    // end (no body) settles the flight; the others change nothing. The
    // hand-over is posted under the lock, so once abandon has returned
    // nothing of this flight is posted.
    void settle (const std::optional<juce::String>& body)
    {
        const std::lock_guard<std::mutex> hold (settleLock);
        if (std::exchange (settled, true) || ! body.has_value())
            return;

        juce::MessageManager::callAsync ([owner = checker, handed = *body]
        {
            if (auto self = owner.lock())
                self->handOver (handed);
        });
    }

    const std::unique_ptr<Request> request;
    const int deadlineMs;
    const std::weak_ptr<Checker> checker;

    std::mutex settleLock;
    bool settled = false;

    // No thread may end before both launches have returned: the framework's
    // launch still holds a lock inside the thread object, which a thread
    // that ends deletes.
    juce::WaitableEvent launched { true };
    juce::WaitableEvent watchStarted { true }, fetchStarted { true };

    juce::WaitableEvent wake;   // the fetch has returned, or the checker has let go
    std::atomic<bool> fetched { false };
};

//==============================================================================
std::shared_ptr<Checker> Checker::getShared()
{
    auto& shared = sharedChecker();
    const juce::SpinLock::ScopedLockType sl (shared.lock);

    if (auto existing = shared.checker.lock())
        return existing;

    auto created = create (makerSiteAddress());
    shared.checker = created;
    return created;
}

std::shared_ptr<Checker> Checker::create (const juce::String& siteAddress)
{
    return create (siteAddress, Limits());
}

std::shared_ptr<Checker> Checker::create (const juce::String& siteAddress, Limits limits)
{
    const juce::URL endpoint (siteAddress + latestReleasePath);
    return create ([endpoint, limits] { return makeWebRequest (endpoint, limits); }, limits);
}

std::shared_ptr<Checker> Checker::create (RequestMaker makeRequest, Limits limits)
{
    return std::make_shared<Checker> (Key(), std::move (makeRequest), limits);
}

Checker::Checker (Key, RequestMaker requestMaker, Limits requestLimits)
    : makeRequest (std::move (requestMaker)), limits (requestLimits)
{
}

Checker::~Checker()
{
    // Not a wait for the request's threads, nor a cancel here: either can
    // last as long as a host-name lookup.
    if (flight != nullptr)
        flight->abandon();
}

void Checker::check (Callback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    callbacks.push_back (std::move (callback));
    if (flight != nullptr)
        return;

    flight = std::make_shared<Flight> (makeRequest(), limits.deadlineMs, weak_from_this());
    Flight::start (flight);
}

void Checker::handOver (const juce::String& body)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Read here, not on the request's threads: those may still be running
    // while the process exits, and the JSON parser's names live in the
    // framework's string pool, which the exit handlers tear down. A body
    // that is no JSON object fails the check as a lost connection does.
    const auto release = body.isEmpty() ? std::nullopt : readAnswer (body, productKey);
    const bool ok = release.has_value();

    // A callback that asks again starts the next request.
    flight.reset();
    auto waiting = std::exchange (callbacks, {});

    for (auto& callback : waiting)
        if (callback)
            callback (ok, ok ? *release : Release());
}

} // namespace ovn::updates
