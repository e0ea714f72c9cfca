#pragma once

#include "Release.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ovn::updates
{

// Asks the maker's site, on its own thread, which release is the newest, and
// answers the waiting callbacks on the message thread. One checker serves the
// whole process: every processor holds it from its constructor to its
// destructor, and the last one to let go ends it.
//
// A request never holds up a closing host: it can be cancelled from another
// thread, has an overall deadline and a cap on the answer's size, and the
// checker's end cancels it and waits for the thread rather than killing it.
class Checker final : public juce::Thread,
                      public std::enable_shared_from_this<Checker>
{
public:
    using Callback = std::function<void (bool ok, const Release& release)>;

    struct Limits
    {
        int connectTimeoutMs = 5000;
        int deadlineMs = 10000;
        int maxBodyBytes = 64 * 1024;
    };

    // The process's checker, asking the maker's site over https; created on
    // first use. Any thread.
    static std::shared_ptr<Checker> getShared();

    // A checker of its own that asks siteAddress (scheme and host, no path).
    // Only tests use it, to reach a server of their own.
    static std::shared_ptr<Checker> create (const juce::String& siteAddress);
    static std::shared_ptr<Checker> create (const juce::String& siteAddress, Limits limits);

    // Cancels a request in flight and waits for the thread to end; queued
    // callbacks are dropped without a call. Any thread.
    ~Checker() override;

    // Message thread. Queues callback and starts a request unless one is in
    // flight; every callback queued before its answer arrives gets that answer.
    void check (Callback callback);

private:
    struct Key { explicit Key() = default; };

public:
    Checker (Key, const juce::String& siteAddress, Limits limits);

private:
    struct Answer
    {
        bool ok = false;
        Release release;
    };

    void run() override;
    Answer fetchLatest();
    bool readAnswer (juce::WebInputStream& stream, juce::String& body);
    bool publish (juce::WebInputStream* stream);
    void cancelRequest();
    void postHandOver();
    void handOver();

    const juce::URL endpoint;
    const Limits limits;

    // The answer of the last request, written by the thread, read on the
    // message thread.
    juce::CriticalSection lock;
    bool ok = false;
    Release result;

    // Message thread only. The flag is cleared when the answer is handed over,
    // not when the thread's work ends, so no check can fall in between.
    std::vector<Callback> callbacks;
    bool requestInFlight = false;

    juce::WaitableEvent requestWaiting;

    // The request being read, so that the deadline and the checker's end can
    // cancel it from their own threads.
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Checker)
};

} // namespace ovn::updates
