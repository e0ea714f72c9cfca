#include "Checker.h"

#include "MakerSite.h"

namespace ovn::updates
{
namespace
{
    constexpr const char* productKey = "orvane";
    constexpr int readChunkBytes = 4096;

    // Cancels the request when its deadline passes before it ends. The
    // framework's own time-outs cover a silent server, but not one that keeps
    // sending a little.
    class DeadlineWatch final : private juce::Thread
    {
    public:
        DeadlineWatch (int deadlineMs, std::function<void()> expire)
            : juce::Thread ("Orvane update deadline"), milliseconds (deadlineMs), onExpiry (std::move (expire))
        {
            startThread (juce::Thread::Priority::low);
        }

        ~DeadlineWatch() override
        {
            finished.signal();
            waitForThreadToExit (-1);
        }

        bool hasExpired() const noexcept { return expired.load(); }

    private:
        void run() override
        {
            if (! finished.wait (milliseconds))
            {
                expired.store (true);
                onExpiry();
            }
        }

        const int milliseconds;
        const std::function<void()> onExpiry;
        juce::WaitableEvent finished;
        std::atomic<bool> expired { false };
    };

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
    return std::make_shared<Checker> (Key(), siteAddress, limits);
}

Checker::Checker (Key, const juce::String& siteAddress, Limits requestLimits)
    : juce::Thread ("Orvane update check"),
      endpoint (siteAddress + latestReleasePath),
      limits (requestLimits)
{
}

Checker::~Checker()
{
    // Not stopThread: it kills a thread that outlasts its time-out. A
    // cancelled request returns within about a second.
    signalThreadShouldExit();
    requestWaiting.signal();
    cancelRequest();
    waitForThreadToExit (-1);
}

void Checker::check (Callback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    callbacks.push_back (std::move (callback));
    if (requestInFlight)
        return;

    requestInFlight = true;
    if (isThreadRunning() || startThread (juce::Thread::Priority::low))
    {
        requestWaiting.signal();
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        ok = false;
        result = {};
    }
    postHandOver();
}

void Checker::run()
{
    // The thread stays to serve later checks; it waits without cost between them.
    while (! threadShouldExit())
    {
        requestWaiting.wait (-1);
        if (threadShouldExit())
            return;

        const auto answer = fetchLatest();

        // A request cut short by the checker's end hands nothing over.
        if (threadShouldExit())
            return;

        {
            const juce::ScopedLock sl (lock);
            ok = answer.ok;
            result = answer.release;
        }
        postHandOver();
    }
}

Checker::Answer Checker::fetchLatest()
{
    auto stream = std::make_unique<juce::WebInputStream> (endpoint, false);
    stream->withExtraHeaders ("Accept: application/json")
           .withConnectionTimeout (limits.connectTimeoutMs)
           .withNumRedirectsToFollow (0);   // a redirect could leave https

    if (! publish (stream.get()))
        return {};

    juce::String body;
    bool complete = false;
    {
        DeadlineWatch deadline (limits.deadlineMs, [this] { cancelRequest(); });
        complete = readAnswer (*stream, body) && ! deadline.hasExpired();
    }

    publish (nullptr);
    stream.reset();

    if (! complete)
        return {};

    return { true, parseRelease (body, productKey) };
}

bool Checker::readAnswer (juce::WebInputStream& stream, juce::String& body)
{
    if (! stream.connect (nullptr) || stream.getStatusCode() != 200)
        return false;

    juce::MemoryBlock data;
    char chunk[readChunkBytes];

    while (! threadShouldExit())
    {
        const int bytes = stream.read (chunk, readChunkBytes);
        if (bytes <= 0)
            break;

        if (data.getSize() + (size_t) bytes > (size_t) limits.maxBodyBytes)
            return false;

        data.append (chunk, (size_t) bytes);
    }

    if (threadShouldExit() || stream.isError() || data.isEmpty())
        return false;

    body = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    return body.isNotEmpty();
}

bool Checker::publish (juce::WebInputStream* stream)
{
    // The exit flag is read under the same lock that the destructor's cancel
    // takes after setting it, so a request cannot start unseen.
    const juce::ScopedLock sl (streamLock);
    if (stream != nullptr && threadShouldExit())
        return false;

    activeStream = stream;
    return true;
}

void Checker::cancelRequest()
{
    const juce::ScopedLock sl (streamLock);
    if (activeStream != nullptr)
        activeStream->cancel();
}

void Checker::postHandOver()
{
    // The posted call holds only a weak reference: a checker released on any
    // thread in the meantime is simply not found, and nothing of it is
    // touched on the message thread.
    juce::MessageManager::callAsync ([weak = weak_from_this()]
    {
        if (auto self = weak.lock())
            self->handOver();
    });
}

void Checker::handOver()
{
    JUCE_ASSERT_MESSAGE_THREAD

    bool answerOk;
    Release answer;
    {
        const juce::ScopedLock sl (lock);
        answerOk = ok;
        answer = result;
    }

    // A callback that asks again starts the next request.
    requestInFlight = false;
    auto waiting = std::exchange (callbacks, {});

    for (auto& callback : waiting)
        if (callback)
            callback (answerOk, answer);
}

} // namespace ovn::updates
