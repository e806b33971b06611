// The step's thread pool: workers started once and kept, woken for each split and waited
// for by the calling thread.
#include "sim/StepThreads.h"

#include <sched.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Splits an array of particles into contiguous parts and runs them on one shared set of threads. A
// split stores its work under the mutex, raises the generation number to wake the workers, runs
// part 0 on the calling thread and waits until every worker has checked in. Changing the thread
// count joins the old workers, and the next split with more than one part starts new ones. Calls
// to run and resize must not overlap, since the edges and the thread count are used outside the
// mutex.
class Pool {
public:
    ~Pool() { stop(); }

    int threads() const { return threads_; }

    void resize(int threads) {
        if (threads == threads_) {
            return;
        }
        stop();
        threads_ = threads;
    }

    int run(const Particle* base, int32_t count, PartWork work, void* context) {
        const int parts = splitParts(base, count, threads_, edges_);
        if (parts <= 1) {
            if (parts == 1) work(context, 0, 0, count);
            return parts;
        }
        if (workers_.empty()) {
            start();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = work;
            context_ = context;
            parts_ = parts;
            // Counts every worker, even those without a part in this split, so run cannot return,
            // and a later split cannot rewrite edges_, while a worker is still busy with this one.
            pending_ = threads_ - 1;
            ++generation_;
        }
        wake_.notify_all();
        work(context, 0, edges_[0], edges_[1]);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return pending_ == 0; });
        return parts;
    }

private:
    void start() {
        // Each worker waits for the split after the one current now, which it must not miss
        // however late it starts.
        const uint64_t current = generation_;
        for (int w = 1; w < threads_; ++w) {
            workers_.emplace_back([this, w, current] { serve(w, current); });
        }
    }

    void stop() {
        if (workers_.empty()) {
            return;
        }
        {
            // Setting the flag under the mutex keeps a worker from testing it, finding it false
            // and then sleeping through the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
        // No lock is needed once the workers are joined. Left set, the flag would make workers
        // started later return at once.
        stopping_ = false;
    }

    // Worker `w` runs part w of each split that has one.
    void serve(int w, uint64_t seen) {
        for (;;) {
            PartWork work = nullptr;
            void* context = nullptr;
            int parts = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The generation changes only with a new split, so a spurious wake-up goes back to
                // waiting.
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = generation_;
                work = work_;
                context = context_;
                parts = parts_;
            }
            if (w < parts) {
                work(context, w, edges_[w], edges_[w + 1]);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) {
                finished_.notify_one();
            }
        }
    }

    int threads_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    PartWork work_ = nullptr;
    void* context_ = nullptr;
    int parts_ = 0;
    // Written by the calling thread before the workers are woken, only read during a split.
    int32_t edges_[maxStepThreads + 1] = {};
};

Pool& pool() {
    static Pool shared;
    return shared;
}

}  // namespace

int coresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int cores = CPU_COUNT(&set);
    return cores < 1 ? 1 : cores > maxStepThreads ? maxStepThreads : cores;
}

int stepThreads() {
    return pool().threads();
}

void setStepThreads(int threads) {
    pool().resize(threads < 1 ? 1 : threads > maxStepThreads ? maxStepThreads : threads);
}

int splitParts(const Particle* base, int32_t count, int threads, int32_t* edges) {
    if (count <= 0) {
        return 0;
    }
    threads = threads < 1 ? 1 : threads > maxStepThreads ? maxStepThreads : threads;
    // The first record that starts a cache line: every 16th record after it does too.
    const auto address = reinterpret_cast<uintptr_t>(base);
    int32_t lead = 0;
    // With 36-byte records and a base 4 bytes past a cache line, lead becomes 7, because 4 + 36 *
    // 7 = 256.
    while (address % 4 == 0 && lead < partUnit && (address + sizeof(Particle) * lead) % 64 != 0) {
        ++lead;
    }
    lead = lead == partUnit ? 0 : lead;
    const int32_t units = count > lead ? (count - lead + partUnit - 1) / partUnit : 0;
    const int parts = units < threads ? (units < 1 ? 1 : static_cast<int>(units)) : threads;
    edges[0] = 0;
    int32_t taken = 0;
    for (int p = 1; p < parts; ++p) {
        // The first units % parts parts take one unit more. With count 100, lead 7 and 4 threads
        // there are 6 units, and the edges come out as 0, 39, 71, 87 and 100.
        taken += units / parts + (p - 1 < units % parts ? 1 : 0);
        edges[p] = lead + partUnit * taken;
    }
    edges[parts] = count;
    return parts;
}

int runInParts(const Particle* base, int32_t count, PartWork work, void* context) {
    return pool().run(base, count, work, context);
}
