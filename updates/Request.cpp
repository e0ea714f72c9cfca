#include "Request.h"

#include <atomic>

namespace ovn::updates
{
namespace
{
    constexpr int readChunkBytes = 4096;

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

            if (cancelled.load() || from.isError() || data.isEmpty())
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
