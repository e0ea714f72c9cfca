#pragma once

// A plain-HTTP server on 127.0.0.1 for the update checker's tests: it answers
// every request in one chosen way (a good answer, an error, a slow, endless
// or silent one) and records what it was asked.

#include <juce_core/juce_core.h>

namespace ovn::test
{

class LoopbackHttpServer final : private juce::Thread
{
public:
    enum class Reply
    {
        json,            // 200 with the given body
        emptyBody,       // 200 with no body
        serverError,     // 500 with a body
        slow,            // the json reply after 1.5 s
        trickleBody,     // 200 headers, then a body that never ends, 64 bytes per 40 ms
        trickleHeaders,  // a status line, then header lines that never end, at the same pace
        silent,          // reads the request and never answers
        oversized,       // 200 with 100 kB of body, at once
        htmlPage,        // 200 with the body as an HTML page, as a captive portal answers every request
        gzipped          // 200 with the body gzip-compressed and marked so, though nobody asked for it
    };

    explicit LoopbackHttpServer (Reply reply, juce::String body = {});
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:" and the port.
    juce::String address() const;

    int requestCount() const;
    juce::String lastRequest() const;   // request line and headers

    // Waits, up to timeoutMs, for the first request to arrive, for the first
    // trickled bytes to go out, or for a reply to end (sent whole, or the
    // client gone).
    bool waitForRequest (int timeoutMs)      { return requestArrived.wait (timeoutMs); }
    bool waitForTrickle (int timeoutMs)      { return trickleStarted.wait (timeoutMs); }
    bool waitForReplyEnd (int timeoutMs)     { return replyEnded.wait (timeoutMs); }

private:
    void run() override;
    void serve (juce::StreamingSocket& client);
    bool readRequest (juce::StreamingSocket& client, juce::String& head);
    bool send (juce::StreamingSocket& client, const juce::String& text);
    bool send (juce::StreamingSocket& client, const juce::MemoryBlock& bytes);
    bool clientHasLeft (juce::StreamingSocket& client);
    bool pause (int milliseconds);
    void trickle (juce::StreamingSocket& client, const juce::String& start, const juce::String& piece);

    const Reply reply;
    const juce::String body;
    juce::StreamingSocket listener;

    juce::CriticalSection lock;
    int requests = 0;
    juce::String last;

    juce::WaitableEvent requestArrived { true }, trickleStarted { true }, replyEnded { true }, closing { true };
};

} // namespace ovn::test
