#include "RenderWorkers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ovn
{
namespace
{
    // The machine's choice unless a test set its own (setRenderWorkersForTesting).
    int testingWorkers = 0;
    bool callerJoins = true;

    // Jobs this thread is running (a job's own jobs nest).
    thread_local int jobDepth = 0;

    void runJob (const std::function<void (int)>& job, int i)
    {
        ++jobDepth;
        job (i);
        --jobDepth;
    }

    std::function<void()>& misplacedFillHandler()
    {
        static std::function<void()> handler;
        return handler;
    }

    // One pool per process, made on first use and stopped with the
    // framework's other shutdown objects, so no thread outlives JUCE when a
    // plug-in is unloaded.
    class Workers final : private juce::DeletedAtShutdown
    {
    public:
        ~Workers() override { clearSingletonInstance(); }

        juce::ThreadPool pool { testingWorkers > 0 ? testingWorkers : juce::jlimit (1, 3, juce::SystemStats::getNumCpus() - 1) };

        JUCE_DECLARE_SINGLETON (Workers, false)

    private:
        Workers() = default;
    };

    JUCE_IMPLEMENT_SINGLETON (Workers)

    Workers& workers()
    {
        return *Workers::getInstance();
    }
}

// Shared with the pool's jobs, which may still be leaving after the last
// piece of work is done.
struct ParallelWork::Batch
{
    std::function<void (int)> job;
    int count = 0;
    std::atomic<int> next { 0 }, done { 0 };
    juce::WaitableEvent finished { true };

    void work()
    {
        for (int i = next++; i < count; i = next++)
        {
            runJob (job, i);
            if (++done == count)
                finished.signal();
        }
    }

    // Joins in with the jobs no worker has taken yet (unless a test leaves
    // them to the workers) and returns once all are done.
    void join()
    {
        if (callerJoins || inRenderJob())
            work();
        finished.wait();
    }

    // The batches that read the drawing kit's caches and are not collected yet.
    static std::mutex& readersLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::vector<std::shared_ptr<Batch>>& readers()
    {
        static std::vector<std::shared_ptr<Batch>> running;
        return running;
    }
};

ParallelWork::ParallelWork (int count, std::function<void (int)> job, CacheUse use) : batch (std::make_shared<Batch>())
{
    batch->job = std::move (job);
    batch->count = juce::jmax (0, count);
    if (batch->count == 0)
    {
        batch->finished.signal();
        return;
    }
    if (use == CacheUse::reads)
    {
        readsCaches = true;
        const std::lock_guard<std::mutex> lock (Batch::readersLock());
        Batch::readers().push_back (batch);
    }
    auto& pool = workers().pool;
    for (int t = 0; t < juce::jmin (pool.getNumThreads(), batch->count); ++t)
        pool.addJob ([b = batch] { b->work(); });
}

ParallelWork::~ParallelWork()
{
    wait();
}

void ParallelWork::wait()
{
    if (waited)
        return;
    batch->join();
    waited = true;
    if (! readsCaches)
        return;

    const std::lock_guard<std::mutex> lock (Batch::readersLock());
    auto& readers = Batch::readers();
    readers.erase (std::remove (readers.begin(), readers.end(), batch), readers.end());
}

void waitForCacheReaders()
{
    std::vector<std::shared_ptr<ParallelWork::Batch>> running;
    {
        const std::lock_guard<std::mutex> lock (ParallelWork::Batch::readersLock());
        running.swap (ParallelWork::Batch::readers());
    }
    // Their owners collect them later as ever: a batch that is done returns at once.
    for (const auto& batch : running)
        batch->join();
}

int renderThreadCount()
{
    return workers().pool.getNumThreads() + 1;
}

bool inRenderJob()
{
    return jobDepth > 0;
}

bool mayFillRenderCaches()
{
    if (inRenderJob())
        return false;
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

bool renderCacheFillAllowed()
{
    if (mayFillRenderCaches())
        return true;
    if (const auto& handler = misplacedFillHandler())
        handler();
    return false;
}

std::function<void()> setMisplacedCacheFillHandler (std::function<void()> handler)
{
    return std::exchange (misplacedFillHandler(), std::move (handler));
}

void setRenderWorkersForTesting (int workers, bool joins)
{
    testingWorkers = workers;
    callerJoins = joins;
}

void runInParallel (int count, const std::function<void (int)>& job)
{
    if (count <= 1 && (callerJoins || inRenderJob()))
    {
        for (int i = 0; i < count; ++i)
            runJob (job, i);
        return;
    }

    // The calling thread works through the jobs too (unless a test leaves
    // them to the workers): the workers take what it has not reached yet.
    ParallelWork work (count, job);
    work.wait();
}

AsideWork::AsideWork (std::function<void()> job) : work (1, [j = std::move (job)] (int) { j(); })
{
}

} // namespace ovn
