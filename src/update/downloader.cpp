#include "update/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "net/curl_library.h"
#include "net/tls_trust.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/76.0.3809.132 Safari/537.36";
constexpr std::size_t kInitialBuffer = 10240;
// What curl hands over per call; the write buffer grows to it at most.
constexpr long kReceiveChunk = 256 * 1024;
constexpr auto kFirstTick = std::chrono::milliseconds(500);
constexpr auto kTickPeriod = std::chrono::milliseconds(495);
constexpr float kSpeedDivisor = 512.0f;

struct Task {
    int id = 0;
    std::string target;
    std::atomic<bool> stop_requested{false};
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    CURLM* multi = nullptr;  // guarded by mutex; woken on a stop request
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

struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCloser {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// One download from the request to the last notification.
class Engine {
  public:
    Engine(std::shared_ptr<Task> task, std::string url, DownloadCallback callback)
        : task_(std::move(task)), url_(std::move(url)), callback_(std::move(callback)) {}
    ~Engine() {
        stop_ticker();
        discard_file();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void run() {
        const Outcome outcome = transfer();
        stop_ticker();
        if (outcome == Outcome::complete) {
            if (!finish_file()) {
                discard_file();
                notify(kDownloadFailed);
            }
        } else {
            discard_file();
            if (outcome == Outcome::failed) notify(kDownloadFailed);
        }
        notify(kDownloadFinished);
    }

  private:
    enum class Outcome { complete, failed, stopped };

    Outcome transfer() {
        if (url_.empty() || task_->target.empty()) return Outcome::failed;
        ensure_curl_initialised();
        std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiCloser> multi(curl_multi_init());
        curl_slist* headers = curl_slist_append(nullptr, "Range:bytes=0-");
        std::unique_ptr<curl_slist, ListCloser> header_list(headers);
        if (headers) headers = curl_slist_append(headers, "Accept:");
        if (!easy || !multi || !headers) return Outcome::failed;
        CURL* h = easy.get();
        easy_ = h;
        curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
        // HTTP/1.1, http and https only, certificates verified like every
        // other connection of the program.
        apply_connection_rules(h);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // direct, whatever the environment says
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveChunk);
        // Bounded waits: connecting, and a transfer that stops moving.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Engine::on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return Outcome::failed;
        {
            std::lock_guard lock(task_->mutex);
            task_->multi = multi.get();
        }
        CURLcode result = CURLE_OK;
        bool done = false;
        while (!done && !task_->stop_requested) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (!done && running == 0) break;
            if (!done) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        {
            std::lock_guard lock(task_->mutex);
            task_->multi = nullptr;
        }
        curl_multi_remove_handle(multi.get(), h);
        if (task_->stop_requested) return Outcome::stopped;
        if (!done || result != CURLE_OK || fd_ < 0) return Outcome::failed;
        return Outcome::complete;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* engine = static_cast<Engine*>(user);
        const std::size_t length = size * count;
        if (engine->task_->stop_requested) return 0;
        return engine->take_chunk(data, length) ? length : 0;
    }

    bool take_chunk(const char* data, std::size_t length) {
        if (length == 0) return true;
        if (fd_ < 0) return take_first_chunk(data, length);
        downloaded_ += static_cast<std::int64_t>(length);
        // Chunks collect in the buffer and go out when the next would not fit.
        if (pending_.size() + length > capacity_) {
            if (!flush()) return false;
        }
        if (length > capacity_) capacity_ = length;
        pending_.append(data, length);
        return true;
    }

    bool take_first_chunk(const char* data, std::size_t length) {
        if (!open_temporary()) return false;
        curl_off_t content_length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length) ==
                CURLE_OK &&
            content_length > 0)
            total_ = content_length;
        capacity_ = std::max(kInitialBuffer, length);
        pending_.reserve(capacity_);
        if (callback_) {
            start_time_ = Clock::now();
            notify(kDownloadStarted);
            start_ticker();
        }
        // The first chunk goes to the file at once.
        if (!write_all(fd_, data, length)) return false;
        downloaded_ += static_cast<std::int64_t>(length);
        return true;
    }

    bool flush() {
        if (pending_.empty()) return true;
        const bool written = write_all(fd_, pending_.data(), pending_.size());
        pending_.clear();
        return written;
    }

    // A fresh file beside the target, so the target keeps its content until
    // the download is whole.
    bool open_temporary() {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = task_->target + "." + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++) + ".part";
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return true;
            if (errno != EEXIST) break;
        }
        temporary_.clear();
        return false;
    }

    bool finish_file() {
        const bool flushed = flush();
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!flushed || !closed) return false;
        if (std::rename(temporary_.c_str(), task_->target.c_str()) != 0) return false;
        temporary_.clear();
        return true;
    }

    void discard_file() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
            temporary_.clear();
        }
    }

    void start_ticker() {
        ticker_ = std::thread([this] {
            std::unique_lock lock(ticker_mutex_);
            auto next = Clock::now() + kFirstTick;
            while (!ticker_stop_) {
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
        std::lock_guard lock(notify_mutex_);
        DownloadProgress progress;
        progress.task_id = task_->id;
        progress.state = state;
        progress.total = total_;
        progress.downloaded = downloaded_.load();
        if (progress.total != 0) {
            progress.remaining = progress.total - progress.downloaded;
            progress.fraction = static_cast<float>(static_cast<double>(progress.downloaded) /
                                                   static_cast<double>(progress.total));
        }
        if (progress.downloaded > 0) {
            sampler_.add(static_cast<float>(progress.downloaded - previous_downloaded_) /
                         kSpeedDivisor);
            previous_downloaded_ = progress.downloaded;
            progress.speed = sampler_.average();
        }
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

    std::shared_ptr<Task> task_;
    std::string url_;
    DownloadCallback callback_;

    CURL* easy_ = nullptr;
    int fd_ = -1;
    std::string temporary_;
    std::string pending_;
    std::size_t capacity_ = kInitialBuffer;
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

void run_task(std::shared_ptr<Task> task, std::string url, DownloadCallback callback) {
    {
        Engine engine(task, std::move(url), std::move(callback));
        engine.run();
    }
    TaskList& list = task_list();
    {
        std::lock_guard lock(list.mutex);
        auto& tasks = list.tasks;
        tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
    }
    std::lock_guard lock(task->mutex);
    task->finished = true;
    task->finished_changed.notify_all();
}

}  // namespace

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
    for (int i = 0; i < count_; ++i) sum += samples_[i];
    return sum / static_cast<float>(count_);
}

int start_download(const std::string& url, const std::string& target_path,
                   DownloadCallback callback, int task_id) {
    TaskList& list = task_list();
    std::lock_guard lock(list.mutex);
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
        std::thread(run_task, task, url, std::move(callback)).detach();
    } catch (...) {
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
        if (list.tasks.empty()) return 0;
        for (const auto& candidate : list.tasks) {
            if (candidate->id == task_id) {
                task = candidate;
                break;
            }
        }
    }
    if (!task) return -1;
    task->stop_requested = true;
    {
        std::lock_guard lock(task->mutex);
        if (task->multi) curl_multi_wakeup(task->multi);
    }
    if (wait && notifying_task != task.get()) {
        std::unique_lock lock(task->mutex);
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
