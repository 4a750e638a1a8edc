/*
 * Runs the two self-update paths and the helpers they share. The cloud-share path follows a share
 * link through a share page, a download page, a form post and a redirect probe to a file link. The
 * direct path posts to the program's file link on the configuration service. Both hold the
 * process-wide update slot for their whole run and download through download_whole, which checks
 * digest and signature before anything is installed. They then either unpack a zip into the run
 * folder or rename the downloaded program over the running one, and report progress and messages
 * only through the caller's hooks.
 */
#include "update/update_flow.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "data/json_document.h"
#include "data/program_text.h"
#include "data/regex_matcher.h"
#include "data/text_extract.h"
#include "net/encodings.h"
#include "net/header_ops.h"
#include "net/http_object.h"
#include "net/http_transport.h"
#include "platform/file_digest.h"
#include "platform/program_file.h"
#include "update/release_signature.h"
#include "update/safe_unpack.h"

namespace velmora {
namespace {

// Joins the lines with CR LF between them and none after the last, so the result can be passed as
// one extra-headers block.
std::string join_lines(std::initializer_list<std::string_view> lines) {
    std::string joined;
    for (std::string_view line : lines) {
        if (!joined.empty()) joined += "\r\n";
        joined += line;
    }
    return joined;
}

constexpr std::string_view kProbeHeaders[] = {
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
    "Accept-Language: zh-cn",
    "Connection: Keep-Alive",
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/x-silverlight, */*",
};

// One decimal place, always shown ("3.0").
std::string one_decimal(double value) {
    // 64 bytes holds any value %.1f can print for the sizes and speeds passed here.
    char buffer[64];
    // Rounding to tenths before printing makes the shown text agree with the 1024 threshold test
    // in show_update_progress, which rounds the same way.
    std::snprintf(buffer, sizeof buffer, "%.1f", std::round(value * 10.0) / 10.0);
    return buffer;
}

std::string remove_spaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ') result += c;
    return result;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// An extension that names a file beside the program, nothing elsewhere.
bool safe_extension(std::string_view extension) {
    // Rejects separators, a drive colon, an embedded NUL and "..", so the extension cannot turn
    // the package into a path outside the run folder; an empty extension is refused too.
    return !extension.empty() && extension.find_first_of("/\\:") == std::string_view::npos &&
           extension.find('\0') == std::string_view::npos &&
           extension.find("..") == std::string_view::npos;
}

std::string failure_text() {
    return VELMORA_GBK("下载失败");
}

// Waits for download task 1 to leave; the downloader bounds its time.
class DownloadWaiter {
  public:
    // The label and bar are updated before the lock is taken, so the hooks never run while the
    // waiter's mutex is held.
    void on_progress(const DownloadProgress& progress, const UpdateHooks& hooks) {
        const UpdateProgressView view = show_update_progress(progress);
        if (view.changed) {
            if (hooks.set_output) hooks.set_output(view.label);
            if (hooks.set_progress) hooks.set_progress(view.percent);
        }
        std::lock_guard lock(mutex_);
        // failed_ stays set once seen, so a later finished notification still makes wait() report
        // failure.
        if (progress.state == kDownloadFailed) failed_ = true;
        if (progress.state == kDownloadFinished) {
            ended_ = true;
            changed_.notify_all();
        }
    }

    // True when the transfer ended whole.
    bool wait() {
        std::unique_lock lock(mutex_);
        // Only a finished notification releases the waiter; failure alone just marks the outcome.
        changed_.wait(lock, [this] { return ended_; });
        return !failed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool failed_ = false;
    bool ended_ = false;
};

// What a downloaded file must prove before anything is installed from it.
struct Expected {
    std::string sha256;     // stated digest; empty: none stated
    std::string signature;  // the maker's signature of the version and the file
};

// Downloads `url` into `staging` as task 1; true when the whole file is
// there, matches the stated digest and carries a good signature of the
// announced version. A refused start stops the running task 1 and counts as
// failure.
bool download_whole(const std::string& url, const std::filesystem::path& staging,
                    const Expected& expected, const UpdateJob& job, const UpdateHooks& hooks) {
    // Errors from removing a missing or locked file are dropped; the checks below decide the
    // result.
    std::error_code ignored;
    // A stale file from an earlier run must not satisfy the is_regular_file test below.
    std::filesystem::remove(staging, ignored);
    // Shared ownership keeps the waiter alive for the downloader's callback even after this
    // function returns.
    auto waiter = std::make_shared<DownloadWaiter>();
    const int started = start_download(
        url, staging.string(),
        [waiter, hooks](const DownloadProgress& progress) { waiter->on_progress(progress, hooks); },
        kUpdateTaskId, job.limits);
    // Any start result other than 1 is treated as a refusal; stopping task 1 also clears a
    // transfer still running under the same id.
    if (started != 1) {
        stop_download(kUpdateTaskId);
        return false;
    }
    bool sound = waiter->wait() && std::filesystem::is_regular_file(staging);
    if (sound) {
        // The stated digest is lower-cased before comparing, so "AB12…" and "ab12…" match; an
        // unreadable file gives an empty digest and fails.
        const std::string digest = file_sha256(staging);
        sound = !digest.empty() &&
                (expected.sha256.empty() || digest == ascii_lower(expected.sha256)) &&
                verify_release_signature(job.config.bb_id, digest, expected.signature,
                                         trusted_release_keys(job.hosts.release_key_file));
    }
    // A file that failed any check is deleted so nothing later can install it.
    if (!sound) std::filesystem::remove(staging, ignored);
    return sound;
}

std::filesystem::path staging_path(const UpdateJob& job, std::string_view path_name) {
    // The process id suffix keeps two running copies in the same folder from sharing a staging
    // file, e.g. prefix + "cloud.4120".
    return job.run_folder / (std::string(kUpdateStagingPrefix) + std::string(path_name) + "." +
                             std::to_string(current_process_id()));
}

// One update at a time in this process.
std::atomic<bool> update_running{false};

class UpdateSlot {
  public:
    // exchange returns the previous value, so only the caller that found the flag false takes the
    // slot.
    UpdateSlot() : taken_(!update_running.exchange(true)) {}
    ~UpdateSlot() {
        // A slot that was refused must not clear the flag held by the running update.
        if (taken_) update_running = false;
    }
    UpdateSlot(const UpdateSlot&) = delete;
    UpdateSlot& operator=(const UpdateSlot&) = delete;
    bool taken() const { return taken_; }

  private:
    bool taken_;
};

// Puts the downloaded program in place by a rename, also while the old one
// runs (this process).
bool install_program(const std::filesystem::path& staging, const std::filesystem::path& target) {
    return replace_running_program(staging, target);
}

std::filesystem::path program_path(const UpdateJob& job) {
    return job.run_folder / program_file_name(job.software_name);
}

}  // namespace

std::string share_page_headers() {
    return join_lines({
        "Connection: keep-alive",
        "Pragma: no-cache",
        "Cache-Control: no-cache",
        "sec-ch-ua: Chromium;v=21 Not;A Brand;v=99",
        "sec-ch-ua-mobile: ?0",
        "sec-ch-ua-platform: Windows",
        "Upgrade-Insecure-Requests: 1",
        "User-Agent: Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like "
        "Gecko) Chrome/95.0.4638.69 Safari/537.36",
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
        "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9",
        "Sec-Fetch-Site: none",
        "Sec-Fetch-Mode: navigate",
        "Sec-Fetch-User: ?1",
        "Sec-Fetch-Dest: document",
        "Accept-Language: zh-CN,zh;q=0.9",
    });
}

std::string cloud_share_home_url(const Endpoints& hosts) {
    return endpoint_url("https", hosts.cloud_share_main, "/");
}

std::string download_page_headers(const Endpoints& hosts) {
    return "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
           "like Gecko) Chrome/84.0.4147.105 Safari/537.36\r\nreferer: " +
           cloud_share_home_url(hosts);
}

std::string redirect_probe_headers() {
    std::string joined;
    for (std::string_view line : kProbeHeaders) {
        if (!joined.empty()) joined += "\r\n";
        joined += line;
    }
    return joined;
}

std::string update_extension(std::string_view link) {
    // Spans found left to right; removing them back to front keeps the
    // earlier positions valid.
    std::vector<std::pair<int, int>> spans;  // 1-based start, length
    // The third argument is true here, which the header describes as matching without case.
    TextSearcher starts(link, "https://", true);
    TextSearcher ends(link, ".com", true);
    int from = 1;
    while (true) {
        const int start = starts.find(from);
        if (start < 0) break;
        const int end = ends.find(start + 8);
        if (end < 0) break;
        spans.emplace_back(start, end + 4 - start);
        // The next span is searched for after this host, so several hosts in one link are each
        // removed.
        from = end + 4;
    }
    std::string rest(link);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        rest.erase(static_cast<size_t>(span->first - 1), static_cast<size_t>(span->second));
    return text_between(rest, ".", "?");
}

std::string share_page_frame_path(std::string_view share_page) {
    RegexMatcher matcher;
    // The trailing flags are passed as they stand; the capture is the frame's path.
    matcher.execute(VELMORA_GBK("src=#引号(/fn?[^#引号]{10,})#引号"), share_page, false, true, true,
                    true);
    // First submatch of the first match; empty when the page has no such frame.
    return matcher.submatch(1, 1);
}

DownloadPageForm read_download_page(std::string_view page) {
    DownloadPageForm form;
    // The inner cut keeps the text from the first "sign':'" up to ",'websign". The outer cut then
    // takes the value after a further "sign':'" inside it, up to the closing quote.
    form.sign = text_between(text_between(page, "sign':'", ",'websign"), "sign':'", "'");
    form.action = text_between(page, "'action':'", "','signs");
    if (form.action.empty()) form.action = "downprocess";
    form.path = text_between(page, "url : '/", "'");
    return form;
}

std::string form_reply_file_link(std::string_view form_reply) {
    JsonDocument reply;
    reply.parse(form_reply);
    // Missing keys yield empty parts, giving at least "/file/".
    return reply.get_text("dom") + "/file/" + reply.get_text("url");
}

std::string resolve_cloud_share_link(std::string_view share_link, const Endpoints& hosts) {
    HttpRequest share;
    share.url = std::string(share_link);
    share.extra_headers = share_page_headers();
    share.forbid_redirect = true;
    HttpResult result;
    // No step checks the fetch results; an empty page simply yields empty pieces downstream, and
    // the header says the final link is then empty.
    const std::string share_page = stream_recode(http_fetch_object(share, result), "UTF-8", "GBK");

    HttpRequest page_request;
    page_request.url =
        endpoint_url("https", hosts.cloud_share_pages, share_page_frame_path(share_page));
    page_request.extra_headers = download_page_headers(hosts);
    HttpResult page_result;
    const DownloadPageForm page =
        read_download_page(utf8_to_text(http_fetch_object(page_request, page_result)));

    HttpRequest form;
    form.url = cloud_share_home_url(hosts) + page.path;
    form.method = HttpMethod::post;
    // The form values are inserted as read from the page, without further encoding.
    form.post_text = "action=" + page.action + "&sign=" + page.sign + "&ves=1";
    form.extra_headers = download_page_headers(hosts);
    HttpResult form_result;
    // The form reply's link answers with a redirect whose Location is the file itself.
    return read_redirect_target(form_reply_file_link(http_fetch_object(form, form_result)));
}

std::string read_redirect_target(std::string_view link) {
    TransportRequest probe;
    probe.url = std::string(link);
    for (std::string_view line : kProbeHeaders) probe.header_lines.emplace_back(line);
    probe.follow_redirects = false;
    probe.connect_timeout_ms = 10000;  // resolving and connecting
    probe.stall_timeout_ms = 10000;
    probe.total_timeout_ms = 25000;
    // 64u << 10 is 65536 bytes; the body is capped because only the Location header is read.
    probe.max_body_bytes = 64u << 10;  // only the headers matter
    const TransportResponse response = transport_exchange(probe);
    // No headers means the exchange failed, so no target is reported.
    if (response.headers.empty()) return {};
    return header_value(response.headers, "Location");
}

UpdateProgressView show_update_progress(const DownloadProgress& progress) {
    UpdateProgressView view;
    // Without a known total and some bytes received, changed stays false and the window keeps its
    // current text.
    if (progress.total <= 0 || progress.downloaded <= 0) return view;
    const double total = static_cast<double>(progress.total);
    double value = total / 1048576.0;
    std::string total_text = one_decimal(value) + "MB";
    // A total of 2147483648 bytes is 2048.0MB, over 1024, so it is shown as "2.0G".
    if (std::round(value * 10.0) / 10.0 > 1024)
        total_text = one_decimal(total / 1073741824.0) + "G";
    const std::string downloaded_text =
        one_decimal(static_cast<double>(progress.downloaded) / 1048576.0) + "MB";
    const double speed = progress.speed;
    const std::string speed_text =
        speed > 1024 ? one_decimal(speed / 1024.0) + "MB/S" : one_decimal(speed) + "KB/S";
    // fraction 0.5 gives 50.
    view.percent = static_cast<int>(std::lround(static_cast<double>(progress.fraction) * 100.0));
    view.changed = true;
    view.label = downloaded_text + "\\" + total_text + VELMORA_GBK("，网速：") + speed_text +
                 VELMORA_GBK("，") + std::to_string(view.percent) + "%";
    // The completion label replaces the progress text only when the finished transfer holds every
    // stated byte.
    if (progress.state == kDownloadFinished && progress.downloaded == progress.total) {
        view.label = VELMORA_GBK("已下载到运行目录");
        view.complete = true;
    }
    return view;
}

std::string unpack_progress_text(int percent, std::string_view entry, std::string_view skipped) {
    if (percent < 100) return VELMORA_GBK("正在解压：") + std::string(entry);
    std::string text = VELMORA_GBK("解压缩完成！");
    if (!skipped.empty()) text += VELMORA_GBK("已跳过：") + std::string(skipped);
    return text;
}

UpdateEnd run_cloud_share_update(const UpdateJob& job, const UpdateHooks& hooks) {
    const UpdateSlot slot;
    if (!slot.taken()) return UpdateEnd::refused;
    // Spaces are stripped because the configured link may contain them.
    const std::string share_link = remove_spaces(job.config.zdgx_lj);
    const std::string link = resolve_cloud_share_link(share_link, job.hosts);
    // With no resolved link the extension stays empty, which falls into the failure branch below.
    const std::string extension = link.empty() ? std::string() : update_extension(link);
    const std::string program = program_file_name(job.software_name);
    // A zip is unpacked; a package named like the program file (where that
    // has an extension) is the program itself. Anything else could not
    // replace the program, so it would only restart the old one.
    const bool program_itself = safe_extension(extension) &&
                                program.size() > extension.size() + 1 &&
                                program.compare(program.size() - extension.size() - 1,
                                                std::string::npos, "." + extension) == 0;
    bool complete = false;
    // Both an unresolved link and a package that is neither a zip nor the program end with the
    // failure message and no download.
    if (link.empty() || (extension != "zip" && !program_itself)) {
        if (hooks.message) hooks.message(failure_text());
    } else {
        const std::filesystem::path staging = staging_path(job, "cloud");
        // The package is checked against its own digest and signature fields, not the direct
        // update's.
        if (!download_whole(link, staging, {job.config.zdgx_sha256, job.config.zdgx_sig}, job,
                            hooks)) {
            if (hooks.message) hooks.message(failure_text());
        } else if (extension == "zip") {
            // The bar is reset before unpack progress reuses it.
            if (hooks.set_progress) hooks.set_progress(0);
            UnpackOptions unpack;
            // Zips made on Windows store no mode: the program must run all the same.
            unpack.program_file = program;
            const UnpackReport report = unpack_archive(
                staging, job.run_folder,
                [&hooks](int percent, const std::string& entry, const std::string& skipped) {
                    if (hooks.set_progress) hooks.set_progress(percent);
                    if (hooks.set_output)
                        hooks.set_output(unpack_progress_text(percent, entry, skipped));
                },
                unpack);
            // A failed unpack put nothing in place; the label must not say
            // it was done.
            if (!report.complete && hooks.set_output) hooks.set_output(VELMORA_GBK("解压失败"));
            std::error_code ignored;
            // The archive is removed whether or not unpacking completed.
            std::filesystem::remove(staging, ignored);
            complete = true;
        } else {
            // Here the package is the program itself, so it replaces the program file directly.
            complete = install_program(staging, program_path(job));
            if (!complete) {
                std::error_code ignored;
                std::filesystem::remove(staging, ignored);
                if (hooks.message) hooks.message(failure_text());
            }
        }
    }
    // Button 1 is re-enabled on every path past the slot check; a refused run leaves it alone.
    if (hooks.enable_button) hooks.enable_button(1);
    return complete ? UpdateEnd::start_program : UpdateEnd::end_only;
}

UpdateEnd run_direct_update(const UpdateJob& job, const UpdateHooks& hooks) {
    const UpdateSlot slot;
    if (!slot.taken()) return UpdateEnd::refused;
    // The file link is built from the service base and the program file name, so only the program
    // itself is fetched by this path.
    const std::string file_link = job.service_base_url + "/" + program_file_name(job.software_name);
    HttpRequest check;
    check.url = file_link;
    check.method = HttpMethod::post;
    HttpResult check_result;
    const std::string page = stream_recode(http_fetch_object(check, check_result), "UTF-8", "GBK");
    bool installed = false;
    // A reply lacking the not-found page text is taken to mean the file exists. When it is
    // missing, the run ends quietly with no message.
    if (find_text(page, VELMORA_GBK("404-页面未找到")) < 0) {
        const std::filesystem::path staging = staging_path(job, "direct");
        if (download_whole(remove_spaces(file_link), staging, {job.config.sha256, job.config.sig},
                           job, hooks)) {
            // Install happens only after download_whole checked the whole file, digest and
            // signature.
            installed = install_program(staging, program_path(job));
            if (!installed) {
                std::error_code ignored;
                std::filesystem::remove(staging, ignored);
            }
        }
        if (!installed && hooks.message) hooks.message(failure_text());
    }
    // Button 2 belongs to this path; it is re-enabled on every outcome after the slot check.
    if (hooks.enable_button) hooks.enable_button(2);
    return installed ? UpdateEnd::start_program : UpdateEnd::end_only;
}

bool start_program_file(const UpdateJob& job) {
    return start_successor(program_path(job));
}

std::string file_sha256(const std::filesystem::path& path) {
    return file_sha256_hex(path);
}

}  // namespace velmora
