#pragma once
// The one pool of worker threads of the program: hands out the indices 0 to count - 1, one at a
// time, and stops every worker at the first failure or a cancellation. The caller's thread alone
// runs the progress and cancellation callbacks, between waits; or, after start(), a loop of its
// own (landing what the workers made, in order) until it joins them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorivanta {

// Workers for jobCount jobs when asked for requested (0: one per CPU the process may run on), at
// least one and at most largest.
int32_t workerCountFor(int32_t requested, size_t jobCount, int32_t largest);

struct WorkerPoolOutcome {
    bool isComplete = false;   // every index was finished
    bool isCancelled = false;  // the caller's cancellation stopped the work
    std::string failure;       // the first failure reported, when one stopped the work
};

class WorkerPool {
  public:
    explicit WorkerPool(size_t count) : m_count(count) {}
    // Threads still running (an exception left the caller's loop) are stopped and joined.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The next index to work on; false when none is left or the work stops.
    bool next(size_t& index);

    // The index taken last on this worker is done.
    void finished();

    // Stops every worker; the first failure reported is the one kept.
    void fail(std::string message);

    // Stops every worker without a failure: no index is handed out any more.
    void stop();

    // True once a failure or a cancellation stops the work: a long job polls it to stop early.
    bool isStopping() const { return m_shouldStop; }

    // Runs body on workers threads (each takes indices with next() until it returns false) and
    // waits for them, polling isCancelled and reporting the fraction done to onProgress.
    WorkerPoolOutcome run(int32_t workers, const std::function<void(WorkerPool&)>& body,
                          const std::function<void(double)>& onProgress = {},
                          const std::function<bool()>& isCancelled = {});

    // Starts body (kept until the join) on workers threads and returns at once; join() waits
    // for them. A pool starts once.
    void start(int32_t workers, std::function<void(WorkerPool&)> body);
    void join();

  private:
    const size_t m_count;
    std::atomic<size_t> m_nextIndex{0};
    std::atomic<size_t> m_doneCount{0};
    std::atomic<bool> m_shouldStop{false};
    std::mutex m_mutex;
    std::condition_variable m_progressed;
    std::string m_failure;
    std::function<void(WorkerPool&)> m_body;
    std::vector<std::thread> m_threads;
};

}  // namespace sorivanta
