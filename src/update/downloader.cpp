/*
 * Runs each download on a detached thread of its own. start_download lists a Task, and the thread
 * builds an Engine that follows redirects through run_transfer. The Engine takes headers and body
 * through the TransferReceiver callbacks and buffers the body into a PartialFile, which it commits
 * only when the reply proved whole. The thread then removes the Task from the shared list and
 * wakes anyone waiting in stop_download. While a body arrives, a second ticker thread per Engine
 * sends progress; notify serialises those ticks with the download thread's own notifications.
 * Stopping goes through the Task's TransferStop, watched by both body and run_transfer.
 */
#include "update/downloader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "data/ascii_text.h"
#include "platform/partial_file.h"
#include "platform/utf8_path.h"
#include "update/download_transfer.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// Starting size of the body buffer; take_chunk raises it to the largest single chunk seen and
// never lowers it.
constexpr std::size_t kInitialBuffer = 10240;
constexpr auto kFirstTick = std::chrono::milliseconds(500);
// Measured from when the previous tick's callback returned, so the real gap is this plus the
// callback's own time.
constexpr auto kTickPeriod = std::chrono::milliseconds(495);
// Bytes since the previous notification are divided by this: with notifications about half a
// second apart, 51200 new bytes give a sample of 100, roughly KiB per second.
constexpr float kSpeedDivisor = 512.0f;

// Shared by start_download, the download thread and stop_download through shared_ptr, so a stopper
// that found it in the list can still wait on it after the thread has removed it.
struct Task {
    int id = 0;
    std::string target;
    TransferStop stop;
    std::mutex mutex;
    std::condition_variable finished_changed;
    // Set once, under mutex, after the Engine is destroyed and the task has left the list.
    bool finished = false;
};

struct TaskList {
    std::mutex mutex;
    std::vector<std::shared_ptr<Task>> tasks;
};

// Never destroyed: task threads may still leave the list while the process
// ends.
TaskList& task_list() {
    static TaskList* list = new TaskList;
    return *list;
}

// The task whose callback runs on this thread, so a stop request from inside
// a callback does not wait for itself.
thread_local const Task* notifying_task = nullptr;

// One download from the request to the last notification.
class Engine : public TransferReceiver {
  public:
    Engine(std::shared_ptr<Task> task, std::string url, DownloadCallback callback,
           DownloadLimits limits)
        : task_(std::move(task)),
          url_(std::move(url)),
          callback_(std::move(callback)),
          limits_(limits) {}
    // Joins the ticker so its thread never outlives the members it uses; after run has stopped it,
    // the ticker is no longer joinable and this returns at once.
    ~Engine() override { stop_ticker(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Started and ticks come only once a body began; Failed on a failed transfer or a whole body
    // that could not be flushed or committed; nothing extra for a stop; Finished last in every
    // case. The ticker stops first so no tick follows Finished.
    void run() {
        const Outcome outcome = transfer();
        stop_ticker();
        if (outcome == Outcome::complete) {
            if (!finish_file()) {
                file_.discard();
                notify(kDownloadFailed);
            }
        } else {
            file_.discard();
            if (outcome == Outcome::failed) notify(kDownloadFailed);
        }
        notify(kDownloadFinished);
    }

  private:
    enum class Outcome { complete, failed, stopped, redirected };

    // With max_redirects 10, up to ten redirects are followed and an eleventh redirect reply
    // fails; each hop is a fresh request.
    Outcome transfer() {
        if (url_.empty() || task_->target.empty()) return Outcome::failed;
        std::string url = url_;
        for (int hop = 0;; ++hop) {
            std::string next;
            const Outcome outcome = transfer_once(url, next);
            if (outcome != Outcome::redirected) return outcome;
            if (hop >= limits_.max_redirects || !redirect_allowed(url, next))
                return Outcome::failed;
            url = std::move(next);
        }
    }

    // Never down from https, never to another scheme.
    static bool redirect_allowed(const std::string& from, const std::string& to) {
        // Case-insensitive on the first 8 characters: 2 for https, 1 for http, 0 otherwise. https
        // to http (2 then 1) is refused; http to https (1 then 2) is allowed.
        const auto scheme = [](const std::string& url) {
            const std::string lower = lower_ascii(std::string_view(url).substr(0, 8));
            if (lower.rfind("https://", 0) == 0) return 2;
            if (lower.rfind("http://", 0) == 0) return 1;
            return 0;
        };
        const int source = scheme(from);
        const int target = scheme(to);
        return source != 0 && target != 0 && target >= source;
    }

    // One request; `redirect` receives the next address of a 3xx reply.
    Outcome transfer_once(const std::string& url, std::string& redirect) {
        // Clears the previous hop's headers and dropped-byte count so they never apply to the next
        // reply.
        reply_ = Reply{};
        discarded_ = 0;
        const TransferResult result = run_transfer(url, limits_, *this, task_->stop);
        // A stop request beats every other result, so a download stopped before run_transfer
        // returned is discarded even if its body was whole.
        if (task_->stop.requested() || result.end == TransferEnd::stopped) return Outcome::stopped;
        if (result.end != TransferEnd::completed) return Outcome::failed;
        if (is_redirect(reply_.status)) {
            redirect = result.location;
            // A redirect status without a Location fails instead of being taken as a body.
            return redirect.empty() ? Outcome::failed : Outcome::redirected;
        }
        return body_complete() ? Outcome::complete : Outcome::failed;
    }

    static bool is_redirect(long status) {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Whole by its stated length, or by the last chunk of a chunked body;
    // a body that only ended with the connection may have been cut.
    bool body_complete() const {
        // No file means no 2xx body chunk ever arrived, as with an empty 200 reply.
        if (!file_.is_open()) return false;
        if (reply_.chunked) return true;
        // Without chunked encoding the length must be stated and match exactly; a reply with no
        // Content-Length fails even when its whole body arrived.
        return reply_.content_length >= 0 && downloaded_ == reply_.content_length;
    }

    void header_line(std::string_view line) override {
        Reply& reply = reply_;
        if (line.rfind("HTTP/", 0) == 0) {
            reply = Reply{};  // an interim or redirect reply's headers do not carry over
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
                // Anything that is not three digits leaves status 0, which take_chunk refuses as
                // non-2xx.
                const std::string_view code = line.substr(space + 1, 3);
                long status = 0;
                const auto [end, error] =
                    std::from_chars(code.data(), code.data() + code.size(), status);
                if (error == std::errc() && end == code.data() + code.size()) reply.status = status;
            }
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        // Names compare case-insensitively; the value loses leading blanks and trailing blanks and
        // CR LF.
        const std::string name = lower_ascii(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                  value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (name == "transfer-encoding") {
            // A mention anywhere counts, as in "gzip, chunked".
            reply.chunked = lower_ascii(value).find("chunked") != std::string::npos;
        } else if (name == "content-length") {
            // An unparsable or negative length becomes -1, the same as none.
            reply.content_length = parse_count(value);
        } else if (name == "content-range") {
            reply.content_range = std::string(value.substr(0, 200));
        }
    }

    static std::int64_t parse_count(std::string_view text) {
        std::int64_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Only a whole run of digits passes: "", "12x", " 12", "+5" and "-5" all give -1.
        return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
    }

    // A 206 is the whole file only as "bytes 0-(N-1)/N".
    bool whole_range() const {
        const std::string& range = reply_.content_range;
        if (range.rfind("bytes 0-", 0) != 0) return false;
        const auto slash = range.find('/');
        if (slash == std::string::npos) return false;
        const std::int64_t last = parse_count(std::string_view(range).substr(8, slash - 8));
        const std::int64_t size = parse_count(std::string_view(range).substr(slash + 1));
        return last >= 0 && size > 0 && last + 1 == size &&
               (reply_.content_length < 0 || reply_.content_length == size);
    }

    bool body(const char* data, std::size_t length) override {
        // Refusing the chunk after a stop request ends the body early; transfer_once then sees the
        // request and reports stopped.
        if (task_->stop.requested()) return false;
        return take_chunk(data, length);
    }

    bool take_chunk(const char* data, std::size_t length) {
        if (length == 0) return true;
        // The first non-empty chunk decides from the status whether the body is kept, and only
        // then is the file created.
        if (!file_.is_open()) {
            const long status = reply_.status;
            if (is_redirect(status)) {
                // A redirect's own page is read and dropped, within reason.
                discarded_ += length;
                return discarded_ <= kMaxRedirectBody;
            }
            // 1xx, 3xx other than the redirects above, 4xx and 5xx bodies, such as error pages,
            // end the transfer.
            if (status < 200 || status > 299) return false;
            if (status == 206 && !whole_range()) return false;
            return take_first_chunk(data, length);
        }
        // Checked on the running total, so a body that stated no length still fails once it passes
        // max_bytes.
        if (downloaded_ + static_cast<std::int64_t>(length) > limits_.max_bytes) return false;
        downloaded_ += static_cast<std::int64_t>(length);
        // Chunks collect in the buffer and go out when the next would not fit.
        if (pending_.size() + length > capacity_) {
            if (!flush()) return false;
        }
        // A chunk larger than the buffer is still held whole, and the buffer grows to its size.
        if (length > capacity_) capacity_ = length;
        pending_.append(data, length);
        return true;
    }

    bool take_first_chunk(const char* data, std::size_t length) {
        // The stated length; a chunked body states none, whatever it says.
        if (!reply_.chunked && reply_.content_length > 0) total_ = reply_.content_length;
        // Fails before any file exists, whether the stated length or the first chunk alone exceeds
        // the cap.
        if (total_ > limits_.max_bytes || static_cast<std::int64_t>(length) > limits_.max_bytes)
            return false;
        // With no stated length, total_ is 0 and only the reserve is checked.
        if (!room_for(total_)) return false;
        if (!file_.create(task_->target)) return false;
        capacity_ = std::max(kInitialBuffer, length);
        pending_.reserve(capacity_);
        // start_time_ is written before the ticker thread starts, so the ticker's reads of it see
        // the value.
        if (callback_) {
            start_time_ = Clock::now();
            notify(kDownloadStarted);
            start_ticker();
        }
        // The first chunk goes to the file at once.
        if (!file_.write(data, length)) return false;
        downloaded_ += static_cast<std::int64_t>(length);
        return true;
    }

    // The target's file system holds `bytes` more and still keeps its
    // reserve free.
    bool room_for(std::int64_t bytes) const {
        std::filesystem::path folder = path_from_utf8(task_->target).parent_path();
        // A bare file name has an empty parent, meaning the current directory.
        if (folder.empty()) folder = ".";
        const std::int64_t free_bytes = free_bytes_at(utf8_of_path(folder));
        if (free_bytes < 0) return true;  // unknown: writes still fail on a full disk
        // long double so size plus reserve cannot overflow int64.
        return static_cast<long double>(free_bytes) >=
               static_cast<long double>(bytes) + static_cast<long double>(limits_.keep_free_bytes);
    }

    bool flush() {
        if (pending_.empty()) return true;
        const bool written = file_.write(pending_.data(), pending_.size());
        // Cleared even when the write failed; the false return then ends the transfer or
        // finish_file.
        pending_.clear();
        return written;
    }

    bool finish_file() { return flush() && file_.commit(); }

    void start_ticker() {
        // The ticker holds ticker_mutex_ except while notifying, so stop_ticker can set the flag
        // without waiting for a slow callback; its join still waits for that callback.
        ticker_ = std::thread([this] {
            std::unique_lock lock(ticker_mutex_);
            auto next = Clock::now() + kFirstTick;
            while (!ticker_stop_) {
                // The predicate catches a stop set before the wait began and ignores spurious
                // wakeups; true means stop, false the deadline.
                if (ticker_wake_.wait_until(lock, next, [this] { return ticker_stop_; })) break;
                lock.unlock();
                notify(kDownloadTick);
                lock.lock();
                next = Clock::now() + kTickPeriod;
            }
        });
    }

    void stop_ticker() {
        if (!ticker_.joinable()) return;
        {
            std::lock_guard lock(ticker_mutex_);
            ticker_stop_ = true;
        }
        ticker_wake_.notify_all();
        ticker_.join();
    }

    void notify(int state) {
        if (!callback_) return;
        // Serialises the download thread's and the ticker's calls, so previous_downloaded_, the
        // sampler and the callback never run twice at once.
        std::lock_guard lock(notify_mutex_);
        DownloadProgress progress;
        progress.task_id = task_->id;
        progress.state = state;
        progress.total = total_;
        progress.downloaded = downloaded_.load();
        if (progress.total != 0) {
            progress.remaining = progress.total - progress.downloaded;
            // 250000 of 1000000 bytes gives remaining 750000 and fraction 0.25.
            progress.fraction = static_cast<float>(static_cast<double>(progress.downloaded) /
                                                   static_cast<double>(progress.total));
        }
        if (progress.downloaded > 0) {
            // Every call, tick or not, adds the bytes since the previous call, so speed is the
            // mean of up to 60 recent calls.
            sampler_.add(static_cast<float>(progress.downloaded - previous_downloaded_) /
                         kSpeedDivisor);
            previous_downloaded_ = progress.downloaded;
            progress.speed = sampler_.average();
        }
        // A default time_point means no body started, so elapsed_ms stays 0.
        if (start_time_ != Clock::time_point{}) {
            progress.elapsed_ms = static_cast<std::int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_time_)
                    .count());
        }
        progress.target_path = task_->target;
        notifying_task = task_.get();
        try {
            callback_(progress);
        } catch (...) {
            // A throwing callback must not end the download's threads.
        }
        notifying_task = nullptr;
    }

    // What the headers of the reply being read said.
    struct Reply {
        long status = 0;
        bool chunked = false;
        std::int64_t content_length = -1;
        std::string content_range;
    };

    std::shared_ptr<Task> task_;
    std::string url_;
    DownloadCallback callback_;
    DownloadLimits limits_;

    Reply reply_;
    std::size_t discarded_ = 0;
    PartialFile file_;
    std::string pending_;
    std::size_t capacity_ = kInitialBuffer;
    // Atomic because notify reads downloaded_ and total_ on the ticker thread while the download
    // thread writes them.
    std::atomic<std::int64_t> downloaded_{0};
    std::atomic<std::int64_t> total_{0};

    std::mutex notify_mutex_;
    std::int64_t previous_downloaded_ = 0;  // guarded by notify_mutex_
    SpeedSampler sampler_;
    Clock::time_point start_time_{};  // set before the ticker starts

    std::thread ticker_;
    std::mutex ticker_mutex_;
    std::condition_variable ticker_wake_;
    bool ticker_stop_ = false;
};

void run_task(std::shared_ptr<Task> task, std::string url, DownloadCallback callback,
              DownloadLimits limits) {
    {
        // Scoped so the Engine's destructor, which joins the ticker, has run before the task
        // leaves the list; by then no callback for it can still run.
        Engine engine(task, std::move(url), std::move(callback), limits);
        engine.run();
    }
    TaskList& list = task_list();
    {
        std::lock_guard lock(list.mutex);
        auto& tasks = list.tasks;
        // Removal is by pointer, so other listed tasks sharing the id, such as several with id 0,
        // stay.
        tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
    }
    // Set under task->mutex so a waiter in stop_download cannot miss the notify between its check
    // and its wait.
    std::lock_guard lock(task->mutex);
    task->finished = true;
    task->finished_changed.notify_all();
}

}  // namespace

void TransferStop::request() {
    // The flag is set before the wake call, so whatever the wake function interrupts finds the
    // request when it looks. wake_ runs under mutex_, so clear_wake returns only after any wake
    // call in progress has ended.
    requested_ = true;
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
}

void TransferStop::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void TransferStop::clear_wake() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

void SpeedSampler::add(float sample) {
    std::lock_guard lock(mutex_);
    samples_[next_] = sample;
    next_ = (next_ + 1) % kSlots;
    if (count_ < kSlots) ++count_;
}

float SpeedSampler::average() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return 0;
    float sum = 0;
    // Slots 0 to count_-1 are exactly the filled ones: filling starts at slot 0, count_ reaches 60
    // only once every slot holds a sample, and order does not matter to a mean.
    for (int i = 0; i < count_; ++i) sum += samples_[i];
    return sum / static_cast<float>(count_);
}

int start_download(const std::string& url, const std::string& target_path,
                   DownloadCallback callback, int task_id, const DownloadLimits& limits) {
    TaskList& list = task_list();
    std::lock_guard lock(list.mutex);
    // Id 0 is never checked, so any number of id-0 downloads may run; stop_download(0) reaches
    // only the first listed.
    if (task_id != 0) {
        for (const auto& task : list.tasks) {
            if (task->id == task_id) return -1;
        }
    }
    auto task = std::make_shared<Task>();
    task->id = task_id;
    task->target = target_path;
    // Listed before the thread runs, so even an instant failure finds its
    // entry to remove.
    list.tasks.push_back(task);
    try {
        // Detached: the thread removes its own entry and nothing joins it.
        std::thread(run_task, task, url, std::move(callback), limits).detach();
    } catch (...) {
        // Still under list.mutex, so the entry pushed above is the last one.
        list.tasks.pop_back();
        return -1;
    }
    return 1;
}

int stop_download(int task_id, bool wait, int wait_limit_ms) {
    std::shared_ptr<Task> task;
    {
        TaskList& list = task_list();
        std::lock_guard lock(list.mutex);
        // Returning before the search keeps 0 for an empty list apart from -1 for an unknown id.
        if (list.tasks.empty()) return 0;
        for (const auto& candidate : list.tasks) {
            if (candidate->id == task_id) {
                task = candidate;
                break;
            }
        }
    }
    if (!task) return -1;
    task->stop.request();
    // A callback stopping its own task skips the wait, since its thread cannot finish while
    // blocked here.
    if (wait && notifying_task != task.get()) {
        std::unique_lock lock(task->mutex);
        // A negative limit waits 0 ms; the result is 1 whether or not the task finished within the
        // limit.
        task->finished_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, wait_limit_ms)),
                                        [&] { return task->finished; });
    }
    return 1;
}

int listed_downloads() {
    TaskList& list = task_list();
    std::lock_guard lock(list.mutex);
    return static_cast<int>(list.tasks.size());
}

}  // namespace velmora
