// Fills off the UI thread against the sample-source server.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "hotlist/fill_runner_qt.h"
#include "net/tls_trust.h"
#include "platform/worker_threads.h"
#include "sample_source_server.h"
#include "support/loopback_servers.h"

namespace velmora {
namespace {

constexpr char kWeiboRoute[] = "/2/guest/page";
constexpr char kBaiduRoute[] = "/board";
constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

class FillRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<SampleSourceServer>(VELMORA_FIXTURES);
        ASSERT_TRUE(server_->start());
        set_extra_ca_file(server_->ca_file());
        runner_ = std::make_unique<FillRunner>(list_, state_, server_->endpoints());
    }
    void TearDown() override {
        runner_.reset();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        server_.reset();
    }

    std::unique_ptr<SampleSourceServer> server_;
    AppState state_;
    MemoryHotListView list_{state_};
    std::unique_ptr<FillRunner> runner_;
};

TEST_F(FillRunnerTest, RowsArriveOnTheUiThreadAfterTheFetch) {
    QSignalSpy finished(runner_.get(), &FillRunner::fill_finished);
    runner_->start_fill(HotSource::weibo);
    EXPECT_TRUE(runner_->fill_waiting());
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), source_number(HotSource::weibo));
    EXPECT_FALSE(runner_->fill_waiting());
    EXPECT_GT(list_.row_count(), 22);
    EXPECT_TRUE(state_.last_refresh.has_value());
}

TEST_F(FillRunnerTest, TheWindowKeepsRunningDuringASlowFetch) {
    server_->set_reply_delay(kWeiboRoute, 1500);
    runner_->start_fill(HotSource::weibo);
    runner_->start_fill(HotSource::weibo);  // a second click while the first waits
    int ticks_before_rows = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (list_.row_count() == 0) ++ticks_before_rows;
    });
    ticker.start(10);
    QSignalSpy finished(runner_.get(), &FillRunner::fill_finished);
    EXPECT_EQ(list_.row_count(), 0);  // emptied at once, before the reply
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    EXPECT_GT(ticks_before_rows, 5);
    EXPECT_GT(list_.row_count(), 22);
}

TEST_F(FillRunnerTest, ANewerFillSupersedesAWaitingOne) {
    server_->set_reply_delay(kWeiboRoute, 800);
    QSignalSpy finished(runner_.get(), &FillRunner::fill_finished);
    runner_->start_fill(HotSource::weibo);
    runner_->start_fill(HotSource::baidu);
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    const int baidu_rows = list_.row_count();
    EXPECT_GT(baidu_rows, 0);
    // Let the slow Weibo reply come in too: it must append nothing.
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), source_number(HotSource::baidu));
    EXPECT_EQ(list_.row_count(), baidu_rows);
    EXPECT_EQ(list_.cell_text(0, 3).empty(), false);  // Baidu rows carry details
}

TEST_F(FillRunnerTest, ARunnerGoneBeforeTheReplyReceivesNothing) {
    server_->set_reply_delay(kWeiboRoute, 300);
    runner_->start_fill(HotSource::weibo);
    runner_.reset();
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(list_.row_count(), 0);
}

TEST_F(FillRunnerTest, DouyinLinksFollowTheirRows) {
    state_.douyin_links = {"stale"};
    QSignalSpy finished(runner_.get(), &FillRunner::fill_finished);
    runner_->start_fill(HotSource::douyin);
    EXPECT_TRUE(state_.douyin_links.empty());  // cleared with the list
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    EXPECT_EQ(state_.douyin_links.size(), static_cast<size_t>(list_.row_count()));
    runner_->start_fill(HotSource{7});  // no such source: nothing happens
    EXPECT_FALSE(runner_->fill_waiting());
}

// Threads of this process, the pool's and everyone else's.
int process_threads() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Tab clicks against sources that never answer: superseded fills are
// cancelled and their transfers aborted, so threads never pile up and only
// the latest fill is still waiting; the runner going away ends that one too.
TEST(FillRunnerPool, RapidClicksAgainstASilentSourceLeaveOnlyThePool) {
    testing::RawHttpServer silent([](const std::string&) {
        testing::RawReply reply;
        reply.stay_silent = true;
        return reply;
    });
    const std::string host = "127.0.0.1:" + std::to_string(silent.port());
    Endpoints endpoints;
    endpoints.weibo_api = endpoints.baidu_board = endpoints.toutiao_api = host;
    endpoints.douyin_creator = host;
    AppState state;
    MemoryHotListView list{state};
    auto runner = std::make_unique<FillRunner>(list, state, endpoints);
    QSignalSpy finished(runner.get(), &FillRunner::fill_finished);

    const int before = process_threads();
    int most = 0;
    const HotSource tabs[] = {HotSource::weibo, HotSource::baidu, HotSource::toutiao,
                              HotSource::douyin};
    for (int click = 0; click < 50; ++click) {
        runner->start_fill(tabs[click % 4]);
        QCoreApplication::processEvents();
        most = std::max(most, process_threads() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The aborted transfers end within about a second each (the transport
    // looks at the flag about once a second while it waits).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (worker_threads_alive() > 1 && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, process_threads() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(most, kWorkerPoolSize);
    EXPECT_EQ(worker_threads_alive(), 1);  // the latest fill, still waiting
    EXPECT_TRUE(runner->fill_waiting());

    runner.reset();
    EXPECT_TRUE(wait_for_workers(5000));  // not the 30 s stall bound
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(list.row_count(), 0);
}

}  // namespace
}  // namespace velmora
