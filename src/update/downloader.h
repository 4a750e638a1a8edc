// The background downloader: copies one URL into one file on threads of its
// own and reports progress through a callback. Downloads are listed under a
// numeric task id, so a second download under a running id is refused and a
// running one can be stopped by its id.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace velmora {

inline constexpr int kDownloadStarted = 1;
inline constexpr int kDownloadTick = 2;
inline constexpr int kDownloadFailed = -1;
inline constexpr int kDownloadFinished = 3;

struct DownloadProgress {
    int task_id = 0;
    // kDownloadStarted once the body begins, kDownloadTick about every half
    // second, kDownloadFailed when the transfer broke off or never started,
    // kDownloadFinished last, always.
    int state = 0;
    std::int64_t total = 0;  // the reply's length; 0 when it states none
    std::int64_t downloaded = 0;
    std::int64_t remaining = 0;  // 0 when the total is 0
    float fraction = 0;          // 0 when the total is 0
    float speed = 0;             // KiB/s averaged over the last 60 ticks
    std::int32_t elapsed_ms = 0;
    std::string target_path;
};

// Called on the downloader's threads, never after the task has left the list;
// it must tolerate any thread.
using DownloadCallback = std::function<void(const DownloadProgress&)>;

// What a download may cost. The defaults bound an update: its package is
// the program and a few files, some tens of MB.
struct DownloadLimits {
    // Refused up front when the reply states more, failed when more
    // arrives: four times the largest package we ever expect to ship.
    std::int64_t max_bytes = std::int64_t{256} << 20;
    // A transfer slower than this over `floor_seconds` fails: a server that
    // drips a few bytes a second never keeps an update running for ever.
    long floor_bytes_per_second = 4096;
    long floor_seconds = 60;
    // Free space the download must leave on the target's file system, so an
    // update never fills the disk the user's own files live on.
    std::int64_t keep_free_bytes = std::int64_t{64} << 20;
    // Redirects followed: http→http, https→https and http→https only.
    int max_redirects = 10;
};

// GET `url` (one "Range:bytes=0-" header, no proxy, no cookies, certificates
// verified as net/tls_trust.h says) into `target_path`, following redirects
// as `limits` says. Only a whole, successful reply counts: a 2xx status
// (a 206 only when it covers the whole file) whose body is complete, by its
// stated length or a clean end of a chunked body; a body that ends with the
// connection, an error page, a reply over the size cap or slower than the
// floor speed fails. The body goes to a temporary file beside the target
// (named target + "." + process id + "-" + counter + ".part") that replaces
// the target only when the transfer completes; a failed or stopped download
// leaves the target as it was. 1 when started; -1 when `task_id` is not 0
// and a task with that id is listed. A download that cannot start reports
// kDownloadFailed, then kDownloadFinished, and leaves the list.
int start_download(const std::string& url, const std::string& target_path,
                   DownloadCallback callback = {}, int task_id = 0,
                   const DownloadLimits& limits = {});

// Ends the first listed task with `task_id` promptly; with `wait`, up to
// `wait_limit_ms` until it has left the list. 1 when a task was told to stop,
// -1 when no task has the id, 0 when the list is empty.
int stop_download(int task_id, bool wait = false, int wait_limit_ms = 2000);

// Tasks listed now (tests and shutdown).
int listed_downloads();

// A ring of the last 60 speed samples.
class SpeedSampler {
  public:
    static constexpr int kSlots = 60;
    void add(float sample);
    float average() const;  // 0 before the first sample

  private:
    mutable std::mutex mutex_;
    float samples_[kSlots] = {};
    int next_ = 0;
    int count_ = 0;
};

}  // namespace velmora
