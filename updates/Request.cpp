#include "Request.h"

#include <atomic>
#include <cstring>

namespace ovn::updates
{
namespace
{
    constexpr int readChunkBytes = 4096;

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
    return std::make_unique<WebRequest> (endpoint, limits);
}

} // namespace ovn::updates
