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
    static void start (const std::shared_ptr<Flight>& flight)
    {
        const auto priority = juce::Thread::Priority::low;
        const bool watching = juce::Thread::launch (priority, [flight] { flight->watch(); });
        const bool fetching = watching && juce::Thread::launch (priority, [flight] { flight->fetch(); });
        flight->launched.signal();

        if (! watching)
            flight->settle (Answer());
        else if (! fetching)
            flight->finish (Answer());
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

        // A body that is no JSON object fails the check as a lost connection does.
        const auto body = request->fetch();
        const auto release = body.isEmpty() ? std::nullopt : readAnswer (body, productKey);
        finish (release.has_value() ? Answer { true, *release } : Answer());
    }

    void watch()
    {
        launched.wait();
        nameThisThread ("Orvane update deadline");

        // The deadline gives the failure now, whatever the request is stuck in.
        if (! wake.wait (deadlineMs))
            settle (Answer());

        if (! fetched.load())
            request->cancel();
    }

    void finish (const Answer& answer)
    {
        fetched.store (true);
        settle (answer);
        wake.signal();
    }

    // The first of the answer, the deadline and the checker's end settles the
    // flight; the others change nothing. The hand-over is posted under the
    // lock, so once abandon has returned nothing of this flight is posted.
    void settle (const std::optional<Answer>& answer)
    {
        const std::lock_guard<std::mutex> hold (settleLock);
        if (std::exchange (settled, true) || ! answer.has_value())
            return;

        juce::MessageManager::callAsync ([owner = checker, handed = *answer]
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

void Checker::handOver (const Answer& answer)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A callback that asks again starts the next request.
    flight.reset();
    auto waiting = std::exchange (callbacks, {});

    for (auto& callback : waiting)
        if (callback)
            callback (answer.ok, answer.release);
}

} // namespace ovn::updates
