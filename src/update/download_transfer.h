// One HTTP request of a download, as the platform's HTTP library makes it.
// The library only moves bytes: what a reply may be (status, length, range,
// redirects, size cap) is decided by the downloader that receives them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "update/downloader.h"

namespace velmora {

// The user agent every download announces.
inline constexpr char kDownloadUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/76.0.3809.132 Safari/537.36";

// A redirect reply's page is never needed; a larger one is not a redirect.
inline constexpr std::size_t kMaxRedirectBody = 64 * 1024;

// A stop request that reaches a transfer blocked on another thread: the
// transfer registers how it is woken while it runs.
class TransferStop {
  public:
    bool requested() const { return requested_; }
    // Sets the flag, then runs the registered wake, if any.
    void request();
    void set_wake(std::function<void()> wake);
    void clear_wake();

  private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

// What a transfer hands over, on the thread that runs it.
class TransferReceiver {
  public:
    virtual ~TransferReceiver() = default;
    // Each header line of each reply read, its status line first.
    virtual void header_line(std::string_view line) = 0;
    // A piece of the (decoded) body; false fails the transfer.
    virtual bool body(const char* data, std::size_t length) = 0;
};

enum class TransferEnd { completed, failed, stopped };

struct TransferResult {
    TransferEnd end = TransferEnd::failed;
    // The absolute address a redirect reply points to; empty otherwise.
    std::string location;
};

// GET `url` once: HTTP/1.1, http and https only, certificates verified as
// net/tls_trust.h says, no proxy, no cookies, redirects NOT followed, the
// user agent above and one "Range:bytes=0-" header. Fails when connecting
// takes over a minute or the body is slower than the limits' floor speed
// over their floor seconds; ends promptly (stopped) once `stop` is requested.
// `completed` means the library saw the reply end cleanly: no more.
TransferResult run_transfer(const std::string& url, const DownloadLimits& limits,
                            TransferReceiver& receiver, TransferStop& stop);

}  // namespace velmora
