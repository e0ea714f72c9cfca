#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ovn::updates
{

struct RequestLimits
{
    int connectTimeoutMs = 5000;
    int deadlineMs = 10000;   // for the whole request, the name lookup included
    int maxBodyBytes = 64 * 1024;
};

// One request for the newest release, run by two threads of its own: one
// fetches, the other cancels when the deadline passes or the checker is
// released. Neither call can be counted on to return soon: a host-name lookup
// in progress cannot be interrupted, and the framework's web stream waits for
// it to end both when cancelled and when destroyed. So nothing ever waits for
// a request; its threads own it and end with it, whenever that is.
class Request
{
public:
    virtual ~Request() = default;

    // The request's own thread, once: the body of a successful answer (status
    // 200, not empty, within the size cap, UTF-8 text without a zero byte),
    // or empty text.
    virtual juce::String fetch() = 0;

    // Another thread, at most once, before, during or after fetch: makes
    // fetch give up as soon as it can.
    virtual void cancel() = 0;
};

// A GET of endpoint with the framework's web stream: "Accept:
// application/json", the connection time-out, no redirects (one could leave
// https), the size cap, read in 4 KiB pieces. Message thread: the first call
// sets the network library up, before any request's thread can.
std::unique_ptr<Request> makeWebRequest (const juce::URL& endpoint, const RequestLimits& limits);

} // namespace ovn::updates
