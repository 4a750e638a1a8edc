// The two automatic update paths: the cloud-share update (share link →
// download page → form reply → redirect probe → file) and the direct update
// (the program file from the configuration service), their progress text,
// and the install of what they downloaded. Qt-free: the window passes hooks
// that post to its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "net/endpoints.h"
#include "update/downloader.h"
#include "update/remote_config.h"
#include "update/update_leftovers.h"

namespace velmora {

// Every update download runs as this task.
inline constexpr int kUpdateTaskId = 1;

// The share-page header lines, the download-page header lines (with the
// main host's home page as referer) and the redirect probe's header lines,
// each joined by CR LF.
std::string share_page_headers();
std::string download_page_headers(const Endpoints& hosts);
std::string redirect_probe_headers();
// "https://" + the main host + "/".
std::string cloud_share_home_url(const Endpoints& hosts);

// The extension of a resolved link: every span from "https://" to the first
// ".com" after it removed (without case), then the text between the first
// "." and the next "?".
std::string update_extension(std::string_view link);

// The pieces the resolution reads out of the cloud-share pages; each empty
// when the page does not hold it.
// The share page's frame: the download page's path ("/fn?…").
std::string share_page_frame_path(std::string_view share_page);
struct DownloadPageForm {
    std::string sign;
    std::string action;  // "downprocess" when the page names none
    std::string path;    // the form endpoint's path, without its leading "/"
};
DownloadPageForm read_download_page(std::string_view download_page);
// The form reply's "dom" + "/file/" + "url".
std::string form_reply_file_link(std::string_view form_reply);

// The direct file link behind a share link; empty when any step yields
// nothing.
std::string resolve_cloud_share_link(std::string_view share_link, const Endpoints& hosts);

// The Location header of a GET of `link` that does not follow redirects;
// empty when there is none or the request fails.
std::string read_redirect_target(std::string_view link);

// What one download notification changes in the window.
struct UpdateProgressView {
    bool changed = false;  // false: leave label and bar as they are
    std::string label;     // program text
    int percent = 0;
    bool complete = false;  // finished with every stated byte
};
UpdateProgressView show_update_progress(const DownloadProgress& progress);

// The archive's progress text: "正在解压：" + entry below 100, "解压缩完成！"
// at 100 (followed by the entries skipped as unsafe, when there were any).
std::string unpack_progress_text(int percent, std::string_view entry,
                                 std::string_view skipped = {});

// What the window's side does for a running update; every hook may be
// called on the worker's or the downloader's threads.
struct UpdateHooks {
    std::function<void(const std::string& text)> set_output;  // "标签EX_输出"
    std::function<void(int percent)> set_progress;            // the bar
    std::function<void(int button)> enable_button;            // 1 or 2
    std::function<void(const std::string& text)> message;     // OK-only box
};

struct UpdateJob {
    Endpoints hosts;
    RemoteConfig config;
    std::filesystem::path run_folder;
    std::string software_name = "Velmora";
    std::string service_base_url;
    // Size, speed and redirect bounds of the download.
    DownloadLimits limits;
};

enum class UpdateEnd {
    start_program,  // the download completed: start the program file, then end
    end_only,       // it did not: end without starting anything
    refused,        // another update is running: nothing happened, the run goes on
};

// Bodies of the worker threads; each returns when its update is over (the
// caller starts the program file of start_program_file and ends the run).
// One update runs at a time: a second one while the first runs is refused.
// A download is installed only when it is whole, matches the stated digest
// (when there is one) and carries the maker's signature of the announced
// version (`sig` for the direct update, `zdgx_sig` for the package), checked
// with the keys of trusted_release_keys(hosts.release_key_file).
UpdateEnd run_cloud_share_update(const UpdateJob& job, const UpdateHooks& hooks);
UpdateEnd run_direct_update(const UpdateJob& job, const UpdateHooks& hooks);

// Starts the program file in the run folder; false when it could not.
bool start_program_file(const UpdateJob& job);

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace velmora
