#include "Request.h"

#if JUCE_USE_CURL && (JUCE_LINUX || JUCE_BSD)
 #include <curl/curl.h>
#endif

#include <atomic>
#include <cstring>

namespace ovn::updates
{
namespace
{
    constexpr int readChunkBytes = 4096;

    // libcurl's global set-up, which the framework leaves to the first web
    // stream, starts its TLS and SSH libraries, and OpenSSL's start-up
    // registers an exit handler that tears it down: a request's thread caught
    // inside that set-up when the process exits crashes under the handler.
    // Done once here, on the message thread, so no request's thread runs it.
    // It is never undone: the hold it keeps on the TLS library keeps that
    // library up, through the exit handlers, for request threads still
    // running then.
    void setUpNetworkOnce()
    {
       #if JUCE_USE_CURL && (JUCE_LINUX || JUCE_BSD)
        static const bool done = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
        juce::ignoreUnused (done);
       #endif
    }

    // JSON is UTF-8 text: anything else (a compressed body, a page in
    // another encoding) is no answer, and a zero byte would cut it short.
    bool isUtf8Text (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const char*> (data.getData());
        return std::memchr (bytes, 0, data.getSize()) == nullptr
            && juce::CharPointer_UTF8::isValidString (bytes, (int) data.getSize());
    }

    class WebRequest final : public Request
    {
    public:
        WebRequest (const juce::URL& address, const RequestLimits& requestLimits)
            : endpoint (address), limits (requestLimits)
        {
        }

        juce::String fetch() override
        {
            // Made here rather than where the request is made: the framework
            // builds every web stream under one lock, which a cancel caught in
            // a lookup holds until the lookup ends.
            auto created = std::make_unique<juce::WebInputStream> (endpoint, false);
            created->withExtraHeaders ("Accept: application/json")
                   .withConnectionTimeout (limits.connectTimeoutMs)
                   .withNumRedirectsToFollow (0);

            juce::WebInputStream* reading = nullptr;
            {
                const juce::ScopedLock sl (streamLock);
                if (cancelled.load())
                    return {};
                stream = std::move (created);
                reading = stream.get();
            }

            return readAnswer (*reading);
        }

        void cancel() override
        {
            cancelled.store (true);

            // Under the lock, so the stream cannot appear unseen; fetch never
            // takes it again once the stream is there. The stream lives as
            // long as this request, so its cancel may run late.
            const juce::ScopedLock sl (streamLock);
            if (stream != nullptr)
                stream->cancel();
        }

    private:
        juce::String readAnswer (juce::WebInputStream& from)
        {
            if (! from.connect (nullptr) || from.getStatusCode() != 200)
                return {};

            juce::MemoryBlock data;
            char chunk[readChunkBytes];

            while (! cancelled.load())
            {
                const int bytes = from.read (chunk, readChunkBytes);
                if (bytes <= 0)
                    break;

                if (data.getSize() + (size_t) bytes > (size_t) limits.maxBodyBytes)
                    return {};

                data.append (chunk, (size_t) bytes);
            }

            if (cancelled.load() || from.isError() || data.isEmpty() || ! isUtf8Text (data))
                return {};

            return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
        }

        const juce::URL endpoint;
        const RequestLimits limits;

        std::atomic<bool> cancelled { false };
        juce::CriticalSection streamLock;
        std::unique_ptr<juce::WebInputStream> stream;
    };
}

std::unique_ptr<Request> makeWebRequest (const juce::URL& endpoint, const RequestLimits& limits)
{
    setUpNetworkOnce();
    return std::make_unique<WebRequest> (endpoint, limits);
}

} // namespace ovn::updates
