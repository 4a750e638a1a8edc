// The background pool: bounded threads, dropped cancelled jobs, and jobs
// that throw ending only themselves.
#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

TEST(WorkerThreads, ManyJobsShareAFewThreadsAndAllRun) {
    std::atomic<int> running{0}, most{0}, ran{0};
    for (int i = 0; i < 40; ++i) {
        run_on_worker([&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            ++ran;
        });
        EXPECT_LE(worker_threads_alive(), kWorkerPoolSize);
    }
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    EXPECT_EQ(ran.load(), 40);
    EXPECT_LE(most.load(), kWorkerPoolSize);
    EXPECT_GT(most.load(), 1);  // they do run side by side
    // Threads end with the work: an idle program keeps none.
    for (int i = 0; i < 500 && worker_threads_alive() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(worker_threads_alive(), 0);
}

TEST(WorkerThreads, AJobCancelledBeforeItStartsIsDropped) {
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    // Keep every thread busy so the jobs below wait in the queue.
    for (int i = 0; i < kWorkerPoolSize; ++i) {
        run_on_worker([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    const CancelFlag dropped = make_cancel_flag();
    const CancelFlag kept = make_cancel_flag();
    run_on_worker([&] { ran += 100; }, dropped);
    run_on_worker([&] { ran += 1; }, kept);
    dropped->store(true);
    release = true;
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerThreads, AThrowingJobEndsAloneWithALineOnStderr) {
    std::atomic<int> ran{0};
    ::testing::internal::CaptureStderr();
    run_on_worker([] { throw std::bad_alloc(); });
    run_on_worker([] { throw std::runtime_error("broken reply"); });
    run_on_worker([] { throw 7; });
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    run_on_worker([&] { ++ran; });
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_NE(err.find("broken reply"), std::string::npos) << err;
}

}  // namespace
}  // namespace velmora
