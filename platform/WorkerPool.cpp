#include "platform/WorkerPool.h"

#include <algorithm>
#include <chrono>

#include "platform/CpuCount.h"

namespace sorivanta {

int32_t workerCountFor(int32_t requested, size_t jobCount, int32_t largest) {
    int32_t count = requested > 0 ? requested : availableCpuCount();
    count = std::clamp(count, 1, std::max(largest, 1));
    return static_cast<int32_t>(std::clamp<size_t>(jobCount, 1, static_cast<size_t>(count)));
}

WorkerPool::~WorkerPool() {
    stop();
    join();
}

bool WorkerPool::next(size_t& index) {
    index = m_nextIndex++;
    return index < m_count && !m_shouldStop;
}

void WorkerPool::finished() {
    {
        // Counted under the lock, so that the caller cannot miss the wake between its test and its wait.
        std::lock_guard lock(m_mutex);
        ++m_doneCount;
    }
    m_progressed.notify_one();
}

void WorkerPool::fail(std::string message) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_shouldStop) m_failure = std::move(message);
        m_shouldStop = true;
    }
    m_progressed.notify_one();
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_shouldStop = true;
    }
    m_progressed.notify_one();
}

void WorkerPool::start(int32_t workers, std::function<void(WorkerPool&)> body) {
    m_body = std::move(body);
    m_threads.reserve(static_cast<size_t>(std::max(workers, 0)));
    for (int32_t t = 0; t < workers; ++t)
        m_threads.emplace_back([this] {
            m_body(*this);
            m_progressed.notify_one();
        });
}

void WorkerPool::join() {
    for (auto& thread : m_threads) thread.join();
    m_threads.clear();
}

WorkerPoolOutcome WorkerPool::run(int32_t workers, const std::function<void(WorkerPool&)>& body,
                                  const std::function<void(double)>& onProgress,
                                  const std::function<bool()>& isCancelled) {
    WorkerPoolOutcome outcome;
    start(std::max(workers, 1), body);
    {
        std::unique_lock lock(m_mutex);
        while (m_doneCount < m_count && !m_shouldStop) {
            m_progressed.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            if (isCancelled && isCancelled()) {
                outcome.isCancelled = true;
                m_shouldStop = true;
            }
            if (onProgress && m_count > 0)
                onProgress(static_cast<double>(m_doneCount.load()) / static_cast<double>(m_count));
            lock.lock();
        }
    }
    join();
    if (!outcome.isCancelled) {
        std::lock_guard lock(m_mutex);
        outcome.failure = m_failure;
    }
    outcome.isComplete = !outcome.isCancelled && outcome.failure.empty() && m_doneCount >= m_count;
    if (outcome.isComplete && onProgress) onProgress(1.0);
    return outcome;
}

}  // namespace sorivanta
