/*
 * Runs one GET through curl's multi interface so that a stop request from another thread can cut
 * short the wait. run_transfer sets up an easy handle with fixed headers, limits and callbacks. It
 * then alternates perform and poll until curl reports the transfer done, nothing is running any
 * more, or a stop is requested. The callbacks pass each header line and body piece to the
 * receiver. After the loop, the response code and any redirect target are read, and the result is
 * classed as completed, stopped or failed.
 */
#include "update/download_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "net/curl_library.h"
#include "net/tls_trust.h"

namespace velmora {
namespace {

// What curl hands over per call; the downloader's buffer grows to it at most.
constexpr long kReceiveChunk = 256 * 1024;

// These deleters free every handle on each early return.
struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCloser {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Callbacks {
    TransferReceiver* receiver;
    TransferStop* stop;

    // Accepts every byte; returning any count other than size*count would make curl abort the
    // transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        static_cast<Callbacks*>(user)->receiver->header_line(std::string_view(data, size * count));
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Callbacks*>(user);
        const std::size_t length = size * count;
        // Returning 0 makes curl end the transfer with a write error; run_transfer then reports
        // stopped, because it checks the stop flag before looking at the curl code.
        if (self->stop->requested()) return 0;
        return self->receiver->body(data, length) ? length : 0;
    }
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

TransferResult run_transfer(const std::string& url, const DownloadLimits& limits,
                            TransferReceiver& receiver, TransferStop& stop) {
    TransferResult result;
    ensure_curl_initialised();
    std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiCloser> multi(curl_multi_init());
    curl_slist* headers = curl_slist_append(nullptr, "Range:bytes=0-");
    std::unique_ptr<curl_slist, ListCloser> header_list(headers);
    // "Accept:" with no value tells curl to drop its default Accept line. The list head stays
    // owned by header_list.
    if (headers) headers = curl_slist_append(headers, "Accept:");
    if (!easy || !multi || !headers) return result;
    CURL* h = easy.get();
    Callbacks callbacks{&receiver, &stop};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // HTTP/1.1, http and https only, certificates verified like every
    // other connection of the program.
    apply_connection_rules(h);
    // Keeps curl from using signals for time-outs, which matters when it runs off the main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kDownloadUserAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // direct, whatever the environment says
    // Redirects are followed by the caller, one checked hop at a time.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveChunk);
    // Bounded waits and size: connecting, a transfer below the floor
    // speed, a stated length over the cap.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
    // The floor is raised to at least 1, so a zero limit, for example, still gives a 1 byte/s
    // floor.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.floor_bytes_per_second));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.floor_seconds));
    // A negative cap is clamped to 0 before it is passed to curl.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::max<std::int64_t>(0, limits.max_bytes)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Callbacks::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Callbacks::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &callbacks);
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return result;
    CURLM* waiting = multi.get();
    // curl_multi_wakeup lets another thread end the curl_multi_poll wait below early.
    stop.set_wake([waiting] { curl_multi_wakeup(waiting); });
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done && !stop.requested()) {
        int running = 0;
        if (curl_multi_perform(waiting, &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(waiting, &left)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        // If curl runs nothing and has posted no DONE message, the loop gives up, and the result
        // stays failed.
        if (!done && running == 0) break;
        // The poll waits at most one second, so the stop flag is looked at again at least that
        // often.
        if (!done) curl_multi_poll(waiting, nullptr, 0, 1000, nullptr);
    }
    // The wake is removed while the multi handle still exists; a later stop must not wake a freed
    // handle.
    stop.clear_wake();
    long status = 0;
    // Without any reply the status stays 0, so no location is read.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    if (is_redirect(status) && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location)
        result.location = location;
    curl_multi_remove_handle(waiting, h);
    // A stop takes precedence even over a transfer that finished cleanly; anything else keeps the
    // default, failed.
    if (stop.requested()) {
        result.end = TransferEnd::stopped;
    } else if (done && code == CURLE_OK) {
        result.end = TransferEnd::completed;
    }
    return result;
}

}  // namespace velmora
