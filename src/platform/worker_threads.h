// Short background jobs (a fetch, a search request, a workbook save) on one
// small pool of threads, counted so the program can wait for them before it
// ends. Threads start when jobs are waiting and end when none are left, so
// however many jobs are asked for, no more than kWorkerPoolSize threads run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace velmora {

inline constexpr int kWorkerPoolSize = 4;

// Set by whoever gave the job, to say its work is no longer wanted. A job
// whose flag is set before it starts is dropped; a running job reads the
// flag itself (a fetch hands it to net/http_transport.h's abort scope).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag make_cancel_flag();

// Queues `job` for the pool. The job must own everything it uses. An
// exception leaving the job ends only the job, with a line on stderr.
void run_on_worker(std::function<void()> job, CancelFlag cancel = {});

// Waits up to `milliseconds` for every job to end; false when some still run
// (the program then leaves without running static destructors under them).
bool wait_for_workers(int milliseconds);

// The pool's threads alive now.
int worker_threads_alive();

}  // namespace velmora
