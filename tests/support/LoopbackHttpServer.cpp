/*
 * Runs a one-connection-at-a-time HTTP server on the loopback interface whose answer to every
 * request is fixed by the chosen Reply mode. The constructor binds a system-chosen port and starts
 * the server thread. run() polls for connections, and serve() reads the request head, records it
 * under the lock, writes the reply, then waits for the client to leave. The manual-reset events
 * let the test thread wait for these moments. The destructor wakes any pause early through the
 * closing event and joins the thread before closing the listener.
 */
#include "LoopbackHttpServer.h"

#include <sys/socket.h>

namespace ovn::test
{
namespace
{
    juce::String statusLine (int code)
    {
        // Only code 200 gets "OK"; any other code, such as 500, is labelled "Internal Server
        // Error".
        return "HTTP/1.1 " + juce::String (code) + (code == 200 ? " OK" : " Internal Server Error") + "\r\n";
    }

    juce::String head (int code, size_t bodyBytes, const juce::String& moreHeaders)
    {
        // Content-Length is the body's size in bytes.
        return statusLine (code) + moreHeaders + "Content-Length: " + juce::String ((juce::int64) bodyBytes) + "\r\n"
             + "Connection: close\r\n\r\n";
    }

    juce::String wholeReply (int code, const juce::String& body,
                             const juce::String& contentType = "application/json")
    {
        // Counts UTF-8 bytes, not characters, so a body holding "é" declares 2 bytes for it.
        return head (code, body.getNumBytesAsUTF8(), "Content-Type: " + contentType + "\r\n") + body;
    }

    juce::MemoryBlock gzipReply (const juce::String& body)
    {
        // The inner scope destroys the compressor, which writes out the rest of the stream before
        // the compressed size is read below.
        juce::MemoryOutputStream compressed;
        {
            // A window of 15 bits, plus 16 for zlib's gzip format.
            juce::GZIPCompressorOutputStream zip (compressed, 9, 15 + 16);
            zip.write (body.toRawUTF8(), body.getNumBytesAsUTF8());
        }

        const auto start = head (200, compressed.getDataSize(),
                                 "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
        // The header is built as text and the binary gzip data is appended raw, since it cannot
        // travel through a juce::String.
        juce::MemoryBlock reply (start.toRawUTF8(), start.getNumBytesAsUTF8());
        reply.append (compressed.getData(), compressed.getDataSize());
        return reply;
    }
}

LoopbackHttpServer::LoopbackHttpServer (Reply replyToGive, juce::String replyBody)
    : juce::Thread ("loopback http"), reply (replyToGive), body (std::move (replyBody))
{
    // Port 0 lets the system pick a free port, which address() reads back; binding happens before
    // startThread so run() always sees a listening socket.
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Signalling closing as well makes a pause inside a slow or trickling reply return at once
    // instead of running out its time.
    signalThreadShouldExit();
    closing.signal();
    waitForThreadToExit (-1);
    // Closed only after the thread has ended, so the thread never polls a closed socket.
    listener.close();
}

juce::String LoopbackHttpServer::address() const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort());
}

int LoopbackHttpServer::requestCount() const
{
    // serve() updates these from the server thread while tests read them from theirs.
    const juce::ScopedLock sl (lock);
    return requests;
}

juce::String LoopbackHttpServer::lastRequest() const
{
    const juce::ScopedLock sl (lock);
    return last;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        // The 50 ms poll keeps threadShouldExit checked even when nobody connects.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        // The unique_ptr closes the client socket once serve returns, before the next connection
        // is accepted.
        if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
            serve (*client);
    }
}

void LoopbackHttpServer::serve (juce::StreamingSocket& client)
{
    juce::String head;
    if (! readRequest (client, head))
        return;

    {
        const juce::ScopedLock sl (lock);
        ++requests;
        // The stored head stops before the blank line, so it holds the request line and headers
        // only.
        last = head;
    }
    // These events are manual-reset: once set they stay set, so a later wait still returns true.
    // The count is updated first, so a woken waiter sees it.
    requestArrived.signal();

    switch (reply)
    {
        case Reply::json:         send (client, wholeReply (200, body)); break;
        case Reply::emptyBody:    send (client, wholeReply (200, {})); break;
        case Reply::serverError:  send (client, wholeReply (500, body)); break;
        case Reply::oversized:    send (client, wholeReply (200, juce::String::repeatedString (" ", 100000))); break;
        case Reply::htmlPage:     send (client, wholeReply (200, body, "text/html; charset=utf-8")); break;
        case Reply::gzipped:      send (client, gzipReply (body)); break;

        // If the server is closing, pause returns false and nothing is sent.
        case Reply::slow:
            if (pause (1500))
                send (client, wholeReply (200, body));
            break;

        case Reply::trickleBody:
            trickle (client,
                     statusLine (200) + "Content-Type: application/json\r\nContent-Length: 10000000\r\n\r\n",
                     juce::String::repeatedString (" ", 64));
            break;

        case Reply::trickleHeaders:
            // Each piece is 11 + 51 + 2 = 64 bytes, the same as a body piece. No blank line ever
            // ends the headers.
            trickle (client, statusLine (200), "X-Padding: " + juce::String::repeatedString ("x", 51) + "\r\n");
            break;

        case Reply::silent:
            break;
    }

    // The reply has ended once the client has read it and gone (a silent
    // server only waits for that).
    while (! clientHasLeft (client) && ! threadShouldExit()) {}
    // Also reached when the thread is told to exit while the client is still connected.
    replyEnded.signal();
}

void LoopbackHttpServer::trickle (juce::StreamingSocket& client, const juce::String& start, const juce::String& piece)
{
    if (! send (client, start))
        return;

    // Stops when the server is closing or when a send fails because the client has gone.
    while (pause (40) && send (client, piece))
        trickleStarted.signal();
}

bool LoopbackHttpServer::readRequest (juce::StreamingSocket& client, juce::String& head)
{
    juce::MemoryBlock received;
    char buffer[1024];

    while (! threadShouldExit())
    {
        // Returns -1 on error, 0 on timeout and 1 when readable.
        const int ready = client.waitUntilReady (true, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;

        // Not blocking for the whole buffer, so it returns whatever has arrived.
        const int bytes = client.read (buffer, (int) sizeof (buffer), false);
        if (bytes <= 0)
            return false;

        received.append (buffer, (size_t) bytes);
        // The whole buffer is searched again each time, so a terminator split across two reads is
        // still found.
        const auto text = received.toString();
        if (const int end = text.indexOf ("\r\n\r\n"); end >= 0)
        {
            // Any bytes after the blank line, such as a request body, are dropped.
            head = text.substring (0, end);
            return true;
        }
    }

    // Reached only when the thread was told to exit before the head was complete.
    return false;
}

bool LoopbackHttpServer::send (juce::StreamingSocket& client, const juce::String& text)
{
    return send (client, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool LoopbackHttpServer::send (juce::StreamingSocket& client, const juce::MemoryBlock& bytes)
{
    // MSG_NOSIGNAL: a client that has gone must end the reply, not the test run.
    const auto* data = static_cast<const char*> (bytes.getData());
    auto remaining = bytes.getSize();

    while (remaining > 0)
    {
        // ::send may accept fewer bytes than asked for, so the loop advances by what went out
        // until all is sent.
        const auto sent = ::send (client.getRawSocketHandle(), data, remaining, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        remaining -= (size_t) sent;
    }

    return true;
}

bool LoopbackHttpServer::clientHasLeft (juce::StreamingSocket& client)
{
    // A readable socket that yields zero bytes means the peer closed. Any data that arrives is
    // read and thrown away.
    const int ready = client.waitUntilReady (true, 50);
    if (ready < 0)
        return true;
    if (ready == 0)
        return false;

    char ignored[256];
    return client.read (ignored, (int) sizeof (ignored), false) <= 0;
}

bool LoopbackHttpServer::pause (int milliseconds)
{
    // The wait returns true when closing is signalled, so pause returns true only after the full
    // delay.
    return ! closing.wait (milliseconds);
}

} // namespace ovn::test
