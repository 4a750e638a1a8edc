#include "platform/worker_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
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
    // A thread that has left its loop still exists until it returns; its
    // handle waits here and is joined before a new thread takes its place,
    // so the process never holds more than kWorkerPoolSize of them.
    std::list<std::thread> running;
    std::list<std::thread> leaving;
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

void work_loop(std::list<std::thread>::iterator self) {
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
    p.leaving.splice(p.leaving.end(), p.running, self);
    p.done.notify_all();
}

// With the pool's mutex held: the threads that left their loop have let go
// of it for good, so joining them cannot wait on this lock.
void join_leaving_threads(Pool& p) {
    for (std::thread& thread : p.leaving)
        if (thread.joinable()) thread.join();
    p.leaving.clear();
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
        join_leaving_threads(p);
        p.running.emplace_back();
        const auto self = std::prev(p.running.end());
        try {
            *self = std::thread(work_loop, self);
        } catch (...) {
            p.running.erase(self);
            throw;
        }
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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!p.done.wait_until(lock, deadline, [&] { return p.unfinished == 0; })) return false;
    // With nothing left to do the threads are leaving at once: join them, so
    // none outlives the wait unjoined.
    if (p.done.wait_until(lock, deadline, [&] { return p.threads == 0; })) join_leaving_threads(p);
    return true;
}

int worker_threads_alive() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.threads;
}

}  // namespace velmora
