#include "update/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "data/ascii_text.h"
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
// A redirect reply's page is never needed; a larger one is not a redirect.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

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
    Engine(std::shared_ptr<Task> task, std::string url, DownloadCallback callback,
           DownloadLimits limits)
        : task_(std::move(task)),
          url_(std::move(url)),
          callback_(std::move(callback)),
          limits_(limits) {}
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
    enum class Outcome { complete, failed, stopped, redirected };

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
        ensure_curl_initialised();
        std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiCloser> multi(curl_multi_init());
        curl_slist* headers = curl_slist_append(nullptr, "Range:bytes=0-");
        std::unique_ptr<curl_slist, ListCloser> header_list(headers);
        if (headers) headers = curl_slist_append(headers, "Accept:");
        if (!easy || !multi || !headers) return Outcome::failed;
        CURL* h = easy.get();
        easy_ = h;
        reply_ = Reply{};
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // HTTP/1.1, http and https only, certificates verified like every
        // other connection of the program.
        apply_connection_rules(h);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // direct, whatever the environment says
        // Redirects are followed here, one checked hop at a time.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveChunk);
        // Bounded waits and size: connecting, a transfer below the floor
        // speed, a stated length over the cap.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits_.floor_bytes_per_second));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits_.floor_seconds));
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::max<std::int64_t>(0, limits_.max_bytes)));
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Engine::on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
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
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (is_redirect(status) &&
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            redirect = location;
        curl_multi_remove_handle(multi.get(), h);
        easy_ = nullptr;
        if (task_->stop_requested) return Outcome::stopped;
        if (!done || result != CURLE_OK) return Outcome::failed;
        if (is_redirect(status)) return redirect.empty() ? Outcome::failed : Outcome::redirected;
        return body_complete() ? Outcome::complete : Outcome::failed;
    }

    static bool is_redirect(long status) {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Whole by its stated length, or by the last chunk of a chunked body;
    // a body that only ended with the connection may have been cut.
    bool body_complete() const {
        if (fd_ < 0) return false;
        if (reply_.chunked) return true;
        return reply_.content_length >= 0 && downloaded_ == reply_.content_length;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* engine = static_cast<Engine*>(user);
        const std::string_view line(data, size * count);
        Reply& reply = engine->reply_;
        if (line.rfind("HTTP/", 0) == 0) {
            reply = Reply{};  // an interim or redirect reply's headers do not carry over
            return size * count;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return size * count;
        const std::string name = lower_ascii(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                  value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (name == "transfer-encoding") {
            reply.chunked = lower_ascii(value).find("chunked") != std::string::npos;
        } else if (name == "content-length") {
            reply.content_length = parse_count(value);
        } else if (name == "content-range") {
            reply.content_range = std::string(value.substr(0, 200));
        }
        return size * count;
    }

    static std::int64_t parse_count(std::string_view text) {
        std::int64_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* engine = static_cast<Engine*>(user);
        const std::size_t length = size * count;
        if (engine->task_->stop_requested) return 0;
        return engine->take_chunk(data, length) ? length : 0;
    }

    bool take_chunk(const char* data, std::size_t length) {
        if (length == 0) return true;
        if (fd_ < 0) {
            long status = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
            if (is_redirect(status)) {
                // A redirect's own page is read and dropped, within reason.
                discarded_ += length;
                return discarded_ <= kMaxRedirectBody;
            }
            if (status < 200 || status > 299) return false;
            if (status == 206 && !whole_range()) return false;
            return take_first_chunk(data, length);
        }
        if (downloaded_ + static_cast<std::int64_t>(length) > limits_.max_bytes) return false;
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
        curl_off_t content_length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length) ==
                CURLE_OK &&
            content_length > 0)
            total_ = content_length;
        if (total_ > limits_.max_bytes || static_cast<std::int64_t>(length) > limits_.max_bytes)
            return false;
        if (!room_for(total_)) return false;
        if (!open_temporary()) return false;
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

    // The target's file system holds `bytes` more and still keeps its
    // reserve free.
    bool room_for(std::int64_t bytes) const {
        std::filesystem::path folder = std::filesystem::path(task_->target).parent_path();
        if (folder.empty()) folder = ".";
        struct statvfs info {};
        if (::statvfs(folder.c_str(), &info) != 0)
            return true;  // unknown: writes still fail on a full disk
        const long double free_bytes =
            static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
        return free_bytes >=
               static_cast<long double>(bytes) + static_cast<long double>(limits_.keep_free_bytes);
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

    // What the headers of the reply being read said.
    struct Reply {
        bool chunked = false;
        std::int64_t content_length = -1;
        std::string content_range;
    };

    std::shared_ptr<Task> task_;
    std::string url_;
    DownloadCallback callback_;
    DownloadLimits limits_;

    CURL* easy_ = nullptr;
    Reply reply_;
    std::size_t discarded_ = 0;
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

void run_task(std::shared_ptr<Task> task, std::string url, DownloadCallback callback,
              DownloadLimits limits) {
    {
        Engine engine(task, std::move(url), std::move(callback), limits);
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
                   DownloadCallback callback, int task_id, const DownloadLimits& limits) {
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
        std::thread(run_task, task, url, std::move(callback), limits).detach();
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
