#include "RenderWorkers.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace ovn
{
namespace
{
    // One pool per process, made on first use and stopped with the
    // framework's other shutdown objects, so no thread outlives JUCE when a
    // plug-in is unloaded.
    class Workers final : private juce::DeletedAtShutdown
    {
    public:
        ~Workers() override { clearSingletonInstance(); }

        juce::ThreadPool pool { juce::jlimit (1, 3, juce::SystemStats::getNumCpus() - 1) };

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
            job (i);
            if (++done == count)
                finished.signal();
        }
    }
};

ParallelWork::ParallelWork (int count, std::function<void (int)> job) : batch (std::make_shared<Batch>())
{
    batch->job = std::move (job);
    batch->count = juce::jmax (0, count);
    if (batch->count == 0)
    {
        batch->finished.signal();
        return;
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
    batch->work();
    batch->finished.wait();
    waited = true;
}

int renderThreadCount()
{
    return workers().pool.getNumThreads() + 1;
}

void runInParallel (int count, const std::function<void (int)>& job)
{
    if (count <= 1)
    {
        for (int i = 0; i < count; ++i)
            job (i);
        return;
    }

    // The calling thread works through the jobs too: the workers take what
    // it has not reached yet.
    ParallelWork work (count, job);
    work.wait();
}

AsideWork::AsideWork (std::function<void()> job) : work (1, [j = std::move (job)] (int) { j(); })
{
}

} // namespace ovn
