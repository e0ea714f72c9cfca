#pragma once

#include "Release.h"
#include "Request.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace ovn::updates
{

// Asks the maker's site, on threads of its own, which release is the newest,
// and answers the waiting callbacks on the message thread. One checker serves
// the whole process: every processor holds it from its constructor to its
// destructor, and the last one to let go ends it.
//
// A request never holds up the host: the callbacks get a failure at the
// deadline whatever the request is stuck in, and letting go of the checker
// returns at once. A request's threads own it and may outlive the checker:
// a host-name lookup in progress can be neither interrupted nor waited for
// (it ends when the system's resolver gives up), so they finish on their own.
// The plug-in is built to stay loaded for the life of the process, so such a
// thread never runs code that the host has unloaded; and the process may exit
// while one runs, so it uses nothing that exit handlers tear down (the network
// library is set up beforehand on the message thread, and the answer is read
// there too).
class Checker final : public std::enable_shared_from_this<Checker>
{
public:
    using Callback = std::function<void (bool ok, const Release& release)>;
    using Limits = RequestLimits;
    using RequestMaker = std::function<std::unique_ptr<Request>()>;

    // The process's checker, asking the maker's site over https; created on
    // first use. Any thread.
    static std::shared_ptr<Checker> getShared();

    // A checker of its own that asks siteAddress (scheme and host, no path).
    // Only tests use it, to reach a server of their own.
    static std::shared_ptr<Checker> create (const juce::String& siteAddress);
    static std::shared_ptr<Checker> create (const juce::String& siteAddress, Limits limits);

    // A checker whose requests come from makeRequest, under limits' deadline:
    // tests give it requests that block as a stuck lookup does.
    static std::shared_ptr<Checker> create (RequestMaker makeRequest, Limits limits);

    // Returns at once, on any thread: a request in flight is cancelled on its
    // own threads and answers nobody; queued callbacks are dropped uncalled.
    ~Checker();

    // Message thread. Queues callback and starts a request unless one is in
    // flight; every callback queued before its answer arrives gets that answer.
    void check (Callback callback);

private:
    struct Key { explicit Key() = default; };

public:
    Checker (Key, RequestMaker makeRequest, Limits limits);

private:
    class Flight;

    // The body the request fetched, empty when it failed.
    void handOver (const juce::String& body);

    const RequestMaker makeRequest;
    const Limits limits;

    // Message thread only (and the destructor). The flight is dropped when
    // its answer is handed over, not when its threads end, so no check can
    // fall in between, and a stuck request does not hold up the next one.
    std::vector<Callback> callbacks;
    std::shared_ptr<Flight> flight;

    JUCE_DECLARE_NON_COPYABLE (Checker)
};

} // namespace ovn::updates
