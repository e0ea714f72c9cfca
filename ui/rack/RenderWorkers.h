#pragma once

// A few threads that render software images for the message thread, side by
// side: the blank faceplates and cheeks a first paint at a new display scale
// needs, the case's and the cables' tiles, the cables a module drag moves.
// Only drawing that touches no font, and reads only caches filled before its
// jobs start, may run here (see drawPanelBlank, prepareTextures and
// renderCacheFillAllowed below).

#include <functional>
#include <memory>

namespace ovn
{

// Runs job (0) .. job (count - 1), spread over the workers and the calling
// thread, and returns when all are done. One at a time on the calling thread
// when there is one job or no worker.
void runInParallel (int count, const std::function<void (int)>& job);

// How many threads runInParallel spreads its jobs over: the workers and the
// calling thread.
int renderThreadCount();

// Whether this thread is running a job of runInParallel, ParallelWork or
// AsideWork: on a worker, or as the thread that waits for them.
bool inRenderJob();

// Caches that render jobs read without a lock (the drawing kit's resampled
// textures and cheeks) are filled on the message thread, outside any job,
// before the jobs that read them start. Every path that fills one asks
// renderCacheFillAllowed() first: where it may not fill, a paint's order has
// changed, and it reports the fault and draws without keeping what it made,
// so a user's session goes on (slower) where a test fails.
bool mayFillRenderCaches();
bool renderCacheFillAllowed();   // mayFillRenderCaches(), reporting the fault when not
// Tests: what a fill where render jobs may read calls (a failure of the
// running test); returns the handler it replaces.
std::function<void()> setMisplacedCacheFillHandler (std::function<void()> handler);

// Jobs started now and collected later may read those caches while the
// message thread goes on (tiles rendered ahead): they are started as
// CacheUse::reads, and a fill of the caches they read first waits for
// every such job not collected yet, so that no map changes under a job
// that looks it up. Message thread, after renderCacheFillAllowed().
enum class CacheUse { none, reads };
void waitForCacheReaders();

// Tests under the thread sanitizer: a pool of `workers` threads whatever the
// machine, and, without callerJoins, every job handed to them alone, so that
// each runs on another thread than the one that started it (a job's own jobs
// are still shared with the worker that waits for them). Before the workers'
// first use.
void setRenderWorkersForTesting (int workers, bool callerJoins);

// Jobs 0 .. count - 1 started on the workers now and collected later, so
// that they overlap what the calling thread does meanwhile. wait() joins in
// with the jobs no worker has taken yet and returns once all are done. The
// destructor waits, so no job outlives what it writes to. Jobs that read
// the drawing kit's caches say so (started on the message thread).
class ParallelWork
{
public:
    ParallelWork (int count, std::function<void (int)> job, CacheUse use = CacheUse::none);
    ~ParallelWork();

    void wait();

private:
    struct Batch;
    std::shared_ptr<Batch> batch;
    bool waited = false;
    bool readsCaches = false;

    friend void waitForCacheReaders();
};

// A job started on a worker now and collected later, so that it overlaps
// what the calling thread does meanwhile. wait() returns once it is done;
// a job no worker has taken yet runs there, on the waiting thread. The
// destructor waits, so the job never outlives what it writes to.
class AsideWork
{
public:
    explicit AsideWork (std::function<void()> job);

    void wait() { work.wait(); }

private:
    ParallelWork work;   // of one job
};

} // namespace ovn
