#include "platform/worker_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

struct Job {
    std::function<void()> work;
    CancelFlag cancel;
};

// Never destroyed: detached threads may still use it while the program ends.
struct Pool {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Job> queue;
    int threads = 0;
    int unfinished = 0;  // queued or running
};

Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

void report(const char* what) {
    std::fprintf(stderr, "velmora: a background job failed: %s\n", what);
}

void run_job(Job& job) {
    if (job.cancel && job.cancel->load()) return;
    try {
        job.work();
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown exception");
    }
}

void work_loop() {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        if (p.queue.empty()) break;
        Job job = std::move(p.queue.front());
        p.queue.pop_front();
        lock.unlock();
        run_job(job);
        job = Job();  // the job's captures go before it counts as done
        lock.lock();
        --p.unfinished;
        p.done.notify_all();
    }
    --p.threads;
    p.done.notify_all();
}

}  // namespace

CancelFlag make_cancel_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

void run_on_worker(std::function<void()> job, CancelFlag cancel) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    try {
        p.queue.push_back(Job{std::move(job), std::move(cancel)});
    } catch (...) {
        report("no memory to queue it");
        return;
    }
    ++p.unfinished;
    // Every running thread takes the next job when it is done with its own;
    // a new one is needed only while the queue outnumbers the free threads.
    if (p.threads >= kWorkerPoolSize) return;
    try {
        std::thread(work_loop).detach();
        ++p.threads;
    } catch (const std::exception& error) {
        // With no thread at all the job would wait for ever: drop it.
        report(error.what());
        if (p.threads == 0) {
            p.queue.pop_back();
            --p.unfinished;
            p.done.notify_all();
        }
    }
}

bool wait_for_workers(int milliseconds) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    return p.done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return p.unfinished == 0; });
}

int worker_threads_alive() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.threads;
}

}  // namespace velmora
