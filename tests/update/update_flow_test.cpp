/*
 * Exercises the update flow from the version decision to a started program. First it covers the
 * pure helpers: the version step, the version note, the package extension and the progress label.
 * The ServedUpdate fixture then starts a local ConfigService announcing version 1.3, points every
 * host of job_ at it, and fetches the remote configuration into job_.config. Each fixture test
 * then alters a copy of job_ and runs the cloud-share or the direct path, recording the hooks
 * through Shown. serve() must run before either path, because it fills job_.config, the hosts and
 * the trusted CA file.
 */
#include "update/update_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_service.h"
#include "data/program_text.h"
#include "net/tls_trust.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "support/loopback_servers.h"
#include "support/temp_folder.h"
#include "support/zip_writer.h"
#include "update/release_signature.h"
#include "update/version_check.h"

namespace velmora {
namespace {

using testing::write_zip;
using testing::ZipEntry;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string content_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream creates or truncates the file, and binary mode writes the bytes unchanged.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The local version is "1.2", and any byte difference counts as new: "1.1", "1.20", "1.2 " and ""
// all ask, so there is no ordering. The step is forced only when qzgx is exactly "1" and the
// version differs; " 1" and "true" only ask, and an equal version stays up_to_date even with "1".
TEST(VersionCheck, ComparesBytesAndForcesOnlyOnExactlyOne) {
    struct Case {
        const char* announced;
        const char* qzgx;
        VersionStep step;
    };
    const Case cases[] = {
        {"1.2", "", VersionStep::up_to_date}, {"1.2", "1", VersionStep::up_to_date},
        {"1.3", "", VersionStep::ask},        {"1.1", "", VersionStep::ask},
        {"1.20", "", VersionStep::ask},       {"", "", VersionStep::ask},
        {"1.2 ", "", VersionStep::ask},       {"1.3", "1", VersionStep::forced},
        {"1.3", " 1", VersionStep::ask},      {"1.3", "true", VersionStep::ask},
    };
    for (const Case& c : cases) {
        RemoteConfig config;
        config.bb_id = c.announced;
        config.qzgx = c.qzgx;
        EXPECT_EQ(decide_version_step(config), c.step) << c.announced << "/" << c.qzgx;
        // decide_version_step also fills config.local_version as a side effect, for every case.
        EXPECT_EQ(config.local_version, "1.2");
    }
    RemoteConfig config;
    config.bb_id = "1.3";
    // Called first so that config carries the local version beside bb_id before the question text
    // is built.
    decide_version_step(config);
    // The question and title come back GBK-encoded, so they are converted to UTF-8 before
    // comparing with the literals.
    EXPECT_EQ(utf8_from_gbk(version_question_text(config)),
              "发现新版本：1.3，本地版本：1.2，是否更新？");
    EXPECT_EQ(utf8_from_gbk(version_question_title()), "更新提醒");
}

TEST(VersionCheck, VersionNoteGoesIntoTheDataFolderOnlyWhenItsFolderExists) {
    TempFolder data("velmora_note_");
    // While the 配置 subfolder is missing, the write fails and creates nothing, so the note never
    // creates that folder itself.
    EXPECT_FALSE(write_version_note(data.path(), "1.3"));
    EXPECT_FALSE(std::filesystem::exists(version_note_path(data.path())));

    std::filesystem::create_directories(data.path() / std::filesystem::path(u8"配置"));
    ASSERT_TRUE(write_version_note(data.path(), "1.3"));
    // The note lands in 配置/软件配置.ini, with its section and key stored GBK-encoded.
    const IniFile note = IniFile::load(data.path() / std::filesystem::path(u8"配置") /
                                       std::filesystem::path(u8"软件配置.ini"));
    EXPECT_EQ(note.value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号")), "1.3");
}

TEST(UpdateExtension, RemovesHttpsToComSpansThenTakesDotToQuery) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://dl.lanzoux.com/file/Velmora.zip?k=1", "zip"},
        {"HTTPS://DL.EXAMPLE.COM/Velmora.ZIP?k=1", "ZIP"},
        {"https://a.com/https://b.com/pkg.7z?x", "7z"},
        // No span: the first "." is in the host name.
        {"http://dl.example.net/Velmora.zip?k", "example.net/Velmora.zip"},
        {"https://dl.example.com/Velmora.zip", ""},
        {"", ""},
    };
    for (const auto& [link, extension] : cases)
        EXPECT_EQ(update_extension(link), extension) << link;
}

TEST(UpdateProgress, LabelUnitsPercentageAndCompletion) {
    // Builds a progress record whose fraction is downloaded/total, or 0 when total is 0, so the
    // helper never divides by zero.
    auto progress = [](std::int64_t total, std::int64_t downloaded, float speed, int state) {
        DownloadProgress p;
        p.total = total;
        p.downloaded = downloaded;
        p.speed = speed;
        p.state = state;
        p.fraction = total ? static_cast<float>(static_cast<double>(downloaded) / total) : 0;
        return p;
    };
    constexpr std::int64_t kMB = 1048576;
    constexpr std::int64_t kGB = 1073741824;
    struct Case {
        DownloadProgress p;
        const char* label;
        int percent;
    };
    // Downloaded stays in MB even past 1 GB ("1024.0MB"), while the total 1.5 GiB shows as "1.5G".
    // Speed 2048 becomes "2.0MB/S", while 512 stays "512.0KB/S". The percent rounds 1/1.5 to 67. A
    // finished download with every byte shows the completion text and 100; a finished but partial
    // one (1/3) still shows numbers and 33.
    const Case cases[] = {
        {progress(kGB + kGB / 2, kGB, 2048, kDownloadTick), "1024.0MB\\1.5G，网速：2.0MB/S，67%",
         67},
        {progress(900 * kMB, 90 * kMB, 512, kDownloadTick), "90.0MB\\900.0MB，网速：512.0KB/S，10%",
         10},
        {progress(3 * kMB, 3 * kMB, 100.25f, kDownloadFinished), "已下载到运行目录", 100},
        {progress(3 * kMB, kMB, 0, kDownloadFinished), "1.0MB\\3.0MB，网速：0.0KB/S，33%", 33},
    };
    for (const Case& c : cases) {
        const UpdateProgressView view = show_update_progress(c.p);
        EXPECT_TRUE(view.changed);
        EXPECT_EQ(utf8_from_gbk(view.label), c.label);
        EXPECT_EQ(view.percent, c.percent);
        // complete is true only for the completion label, never for a finished but partial
        // download.
        EXPECT_EQ(view.complete, std::string(c.label) == "已下载到运行目录");
    }
    // Nothing to show without a length or before the first byte.
    EXPECT_FALSE(show_update_progress(progress(0, 500, 1, kDownloadFinished)).changed);
    EXPECT_FALSE(show_update_progress(progress(500, 0, 1, kDownloadStarted)).changed);
}

// Records what an update shows.
struct Shown {
    // Guards all four vectors, since an update can run on another thread and call these hooks from
    // it, as in OneUpdateAtATime.
    std::mutex mutex;
    std::vector<std::string> outputs;
    std::vector<std::string> messages;
    std::vector<int> bars;
    // Records which button number each path re-enables: 1 after the cloud-share path, 2 after the
    // direct path.
    std::vector<int> enabled;

    // The lambdas capture this, so a Shown must outlive any update holding its hooks. Text is
    // stored as UTF-8 so the checks can use plain literals.
    UpdateHooks hooks() {
        UpdateHooks h;
        h.set_output = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            outputs.push_back(utf8_from_gbk(text));
        };
        h.set_progress = [this](int percent) {
            std::lock_guard lock(mutex);
            bars.push_back(percent);
        };
        h.enable_button = [this](int button) {
            std::lock_guard lock(mutex);
            enabled.push_back(button);
        };
        h.message = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            messages.push_back(utf8_from_gbk(text));
        };
        return h;
    }
};

// A shell script that writes "started" beside itself, so a test can observe that the installed
// program really ran.
const std::string kNewProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

// The reference service with its releases (the program file for the direct
// update, Velmora.zip behind its cloud-share pages), a run folder holding an
// old stand-in program, and the configuration as the widget's own request
// reads it from the service.
class ServedUpdate : public ::testing::Test {
  protected:
    // Each test begins with "old program" as the run folder's program, the bytes every failing
    // case compares against. The fixture also writes the public half of a fresh key pair as the
    // trusted release key.
    void SetUp() override {
        std::filesystem::create_directories(run_);
        std::filesystem::create_directories(releases_);
        write(run_ / "velmora", "old program");
        // Key generation must have produced a private key, or no signature below could be made.
        ASSERT_FALSE(key_.private_pem.empty());
        write(root_.path() / "release-key.pem", key_.public_pem);
        job_.hosts.release_key_file = (root_.path() / "release-key.pem").string();
    }
    // serve() installs the service's CA through set_extra_ca_file; clearing it stops it carrying
    // into later tests.
    void TearDown() override { set_extra_ca_file({}); }

    // The maker's signature of version 1.3 with `file`.
    std::string signature_of(const std::filesystem::path& file,
                             const std::string& version = "1.3") const {
        // The signature covers both the version string and the file's SHA-256, so changing either
        // one invalidates it.
        return sign_release(key_.private_pem, version, file_sha256(file));
    }

    // The configuration announces 1.3 with the signatures of the releases.
    void serve(const std::string& package = {}, const std::string& package_name = "Velmora.zip") {
        if (!package.empty()) write(releases_ / package_name, package);
        std::string config = "{\"bb_id\":\"1.3\"";
        if (std::filesystem::exists(releases_ / "velmora"))
            config += ",\"sig\":\"" + signature_of(releases_ / "velmora") + "\"";
        if (!package.empty())
            config += ",\"zdgx_sig\":\"" + signature_of(releases_ / package_name) + "\"";
        write(root_.path() / "config.json", config + "}");
        ServiceOptions options;
        options.config_file = root_.path() / "config.json";
        options.releases = releases_;
        options.port = 0;
        options.answer_lookups = true;
        if (!package.empty()) options.cloud_share_package = package_name;
        // The service log is collected under log_mutex_, because tests read it back to check which
        // requests were made.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        };
        service_ = std::make_unique<ConfigService>(options);
        // An empty string from start() means the service is up.
        ASSERT_EQ(service_->start(), "");
        set_extra_ca_file(service_->cloud_share_ca_file());
        job_.hosts.service_base_url = service_->base_url();
        job_.hosts.dns_resolver = service_->endpoint_host();
        job_.hosts.ip_location = service_->endpoint_host();
        job_.hosts.cloud_share_pages = service_->cloud_share_host();
        job_.hosts.cloud_share_main = service_->cloud_share_host();
        job_.service_base_url = service_->base_url();
        job_.run_folder = run_;
        // Fetches the configuration the way the widget does; this fills zdgx_lj, the digests and
        // the signatures that the tests inspect or overwrite.
        ASSERT_TRUE(fetch_remote_config(job_.hosts, "Velmora", run_, job_.config));
    }
    std::string log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }
    // Sorted so that comparisons do not depend on directory iteration order.
    std::vector<std::string> run_folder_names() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(run_))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // root_ is declared first because run_ and releases_ are initialised from root_.path().
    TempFolder root_{"velmora_served_update_"};
    ReleaseKeyPair key_ = make_release_key_pair();
    std::filesystem::path run_ = root_.path() / "run folder";
    std::filesystem::path releases_ = root_.path() / "releases";
    std::unique_ptr<ConfigService> service_;
    std::mutex log_mutex_;
    std::string log_;
    UpdateJob job_;
};

using CloudShareUpdate = ServedUpdate;

TEST_F(CloudShareUpdate, ResolvesDownloadsUnpacksAndStartsTheProgram) {
    const auto zip = root_.path() / "pkg.zip";
    // Besides the program with mode 0755, the zip holds "../evil", whose path climbs out of the
    // run folder.
    ASSERT_TRUE(write_zip(zip, {{"velmora", kNewProgram, 0100755}, {"../evil", "x", 0100644}}));
    serve(content_of(zip));
    // The service names its share link and the package's digest.
    EXPECT_EQ(job_.config.zdgx_lj, service_->cloud_share_link());
    EXPECT_EQ(job_.config.zdgx_sha256, file_sha256(zip));
    // Spaces are added at the front and inside the link; the update still succeeds, so the link is
    // cleaned before it is resolved.
    job_.config.zdgx_lj.insert(9, " ").insert(0, " ");  // typed with spaces
    Shown shown;
    ASSERT_EQ(run_cloud_share_update(job_, shown.hooks()), UpdateEnd::start_program);
    // The share page was resolved through a form POST to /ajaxm.php on the share host.
    EXPECT_NE(log().find("/ajaxm.php form=ok"), std::string::npos) << log();
    EXPECT_EQ(content_of(run_ / "velmora"), kNewProgram);
    // "../evil" relative to run_ would be root_/evil; it must not be written there.
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "evil"));
    EXPECT_TRUE(shown.messages.empty());
    EXPECT_EQ(shown.enabled, std::vector<int>{1});
    ASSERT_FALSE(shown.outputs.empty());
    EXPECT_NE(std::find(shown.outputs.begin(), shown.outputs.end(), "已下载到运行目录"),
              shown.outputs.end());
    // The final output names every skipped entry after the completion text.
    EXPECT_EQ(shown.outputs.back(), "解压缩完成！已跳过：../evil");
    // Only the program and nothing left behind in the run folder.
    EXPECT_EQ(run_folder_names(), std::vector<std::string>{"velmora"});

    ASSERT_TRUE(start_program_file(job_));
    // Polls for up to 500 × 10 ms = 5 s for the script's marker file.
    for (int i = 0; i < 500 && !std::filesystem::exists(run_ / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(content_of(run_ / "started"), "started\n");
}

// An interrupted download, a package that is not the one the digest names,
// a download of the direct update cut short or with a wrong digest, and a
// package that cannot be put in place all leave the old program file
// byte-identical and nothing else in the run folder.
TEST_F(ServedUpdate, FailuresLeaveTheProgramByteIdentical) {
    const auto zip = root_.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(zip, {{"velmora", kNewProgram, 0100755}, {"data", "a file", 0100644}}));
    write(releases_ / "velmora", kNewProgram);
    serve(content_of(zip));
    // A snapshot of the served job; each case restores job_ from it so that one case's changes do
    // not leak into the next.
    const UpdateJob served = job_;
    enum class Fault { cut_short, wrong_digest, folder_in_the_way };
    struct Case {
        const char* name;
        bool cloud;
        Fault fault;
        const char* message;  // the box, or nullptr
        const char* last_output;
    };
    const Case cases[] = {
        {"cloud cut short", true, Fault::cut_short, "下载失败", nullptr},
        {"cloud wrong digest", true, Fault::wrong_digest, "下载失败", nullptr},
        {"direct cut short", false, Fault::cut_short, "下载失败", nullptr},
        {"direct wrong digest", false, Fault::wrong_digest, "下载失败", nullptr},
        // "data" is a folder of the user's where the package has a file.
        {"cloud folder in the way", true, Fault::folder_in_the_way, nullptr, "解压失败"},
    };
    // The user's own folder "data", holding "mine", sits where the package has a file named
    // "data", so the unpack cannot place that entry.
    std::filesystem::create_directories(run_ / "data");
    write(run_ / "data" / "mine", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_ = served;
        // For cut_short, every download stops after half the program's size; npos turns the cut
        // off for the other faults.
        service_->cut_downloads_after(c.fault == Fault::cut_short ? kNewProgram.size() / 2
                                                                  : std::string::npos);
        if (c.fault == Fault::wrong_digest) {
            // A 64-character hex digest that no downloaded file matches, set for both paths.
            job_.config.sha256 = std::string(64, 'a');
            job_.config.zdgx_sha256 = std::string(64, 'a');
        }
        Shown shown;
        const UpdateEnd end = c.cloud ? run_cloud_share_update(job_, shown.hooks())
                                      : run_direct_update(job_, shown.hooks());
        EXPECT_EQ(content_of(run_ / "velmora"), "old program");
        EXPECT_EQ(content_of(run_ / "data" / "mine"), "kept");
        // Only the user's folder and the old program remain, with no staging file or unpack folder
        // left over.
        EXPECT_EQ(run_folder_names(), (std::vector<std::string>{"data", "velmora"}));
        // Download failures end with end_only and exactly one box; the unpack failure shows no box
        // and instead ends its output with 解压失败.
        if (c.message) {
            EXPECT_EQ(end, UpdateEnd::end_only);
            EXPECT_EQ(shown.messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(shown.messages.empty());
        }
        if (c.last_output) {
            ASSERT_FALSE(shown.outputs.empty());
            EXPECT_EQ(shown.outputs.back(), c.last_output);
        }
    }
}

// A package zipped on Windows stores no Unix mode; the program it brings
// must still start.
TEST_F(CloudShareUpdate, AProgramZippedOnWindowsIsExecutable) {
    const auto zip = root_.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(zip, {ZipEntry("velmora", kNewProgram).from_windows(),
                                ZipEntry("notes.txt", "text", 0100777)}));
    serve(content_of(zip));
    Shown shown;
    ASSERT_EQ(run_cloud_share_update(job_, shown.hooks()), UpdateEnd::start_program);
    struct stat program {};
    ASSERT_EQ(::stat((run_ / "velmora").c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u);
    struct stat notes {};
    ASSERT_EQ(::stat((run_ / "notes.txt").c_str(), &notes), 0);
    EXPECT_EQ(notes.st_mode & 022, 0u);  // never writable by others
}

TEST_F(CloudShareUpdate, UnresolvableLinkFailsWithoutDownloading) {
    serve("not looked at");
    // A share path the service does not know, on the same host.
    job_.config.zdgx_lj = "https://" + service_->cloud_share_host() + "/s/missing";
    Shown shown;
    EXPECT_EQ(run_cloud_share_update(job_, shown.hooks()), UpdateEnd::end_only);
    EXPECT_EQ(shown.messages, std::vector<std::string>{"下载失败"});
    // Even on failure, the cloud path re-enables button 1.
    EXPECT_EQ(shown.enabled, std::vector<int>{1});
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
    // No request to /pkg/ was made, so the failure came before any download.
    EXPECT_EQ(log().find("/pkg/"), std::string::npos) << log();
}

using DirectUpdate = ServedUpdate;

TEST_F(DirectUpdate, ReplacesTheProgramByRenameAndMarksItExecutable) {
    write(releases_ / "velmora", kNewProgram);
    serve();
    EXPECT_EQ(job_.config.sha256, file_sha256(releases_ / "velmora"));
    // A process still holding the old file keeps reading the old bytes.
    std::ifstream held(run_ / "velmora", std::ios::binary);
    Shown shown;
    ASSERT_EQ(run_direct_update(job_, shown.hooks()), UpdateEnd::start_program);
    EXPECT_EQ(content_of(run_ / "velmora"), kNewProgram);
    EXPECT_EQ(::access((run_ / "velmora").c_str(), X_OK), 0);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "old program");
    // The direct path re-enables button 2, and its last bar value is 100.
    EXPECT_EQ(shown.enabled, std::vector<int>{2});
    EXPECT_EQ(shown.outputs.back(), "已下载到运行目录");
    EXPECT_EQ(shown.bars.back(), 100);
}

TEST_F(DirectUpdate, MissingFileEndsSilently) {
    // With no releases/velmora, the configuration has no signature and there is no file to fetch.
    serve();
    Shown missing;
    EXPECT_EQ(run_direct_update(job_, missing.hooks()), UpdateEnd::end_only);
    // This path ends with end_only but shows no box.
    EXPECT_TRUE(missing.messages.empty());
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
}

TEST_F(DirectUpdate, StalledDownloadIsStoppedInsteadOfWaitedForForever) {
    serve();
    // Answers the POST but never answers the GET, so the download stalls without an error.
    testing::RawHttpServer stalling([](const std::string& request) {
        testing::RawReply reply;
        if (request.rfind("POST", 0) == 0) {
            reply.bytes = testing::RawHttpServer::reply("200 OK", "", "ok");
        } else {
            reply.stay_silent = true;
        }
        return reply;
    });
    job_.service_base_url = "http://127.0.0.1:" + std::to_string(stalling.port());
    // Even with limits.floor_seconds set to 1, the stalled GET must still end the update with the
    // failure box.
    job_.limits.floor_seconds = 1;
    Shown shown;
    EXPECT_EQ(run_direct_update(job_, shown.hooks()), UpdateEnd::end_only);
    EXPECT_EQ(shown.messages, std::vector<std::string>{"下载失败"});
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
}

// Nothing is installed without the maker's signature of the announced
// version and that very file, on either path; the old program stays
// byte-identical and nothing is left in the run folder.
TEST_F(ServedUpdate, OnlyAReleaseSignedForThisVersionIsInstalled) {
    const auto zip = root_.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(zip, {{"velmora", kNewProgram, 0100755}}));
    write(releases_ / "velmora", kNewProgram);
    serve(content_of(zip));
    const UpdateJob served = job_;
    // A second, untrusted key pair whose signatures cover the right version and the right files.
    const ReleaseKeyPair stranger = make_release_key_pair();
    const std::string stranger_signature =
        sign_release(stranger.private_pem, "1.3", file_sha256(zip));
    const std::string stranger_direct =
        sign_release(stranger.private_pem, "1.3", file_sha256(releases_ / "velmora"));
    struct Case {
        const char* name;
        std::string direct_sig;
        std::string package_sig;
        std::string trusted_key_file;
        bool installed;
    } cases[] = {
        {"signed", served.config.sig, served.config.zdgx_sig, served.hosts.release_key_file, true},
        {"unsigned", "", "", served.hosts.release_key_file, false},
        {"signed for another version", signature_of(releases_ / "velmora", "1.4"),
         signature_of(zip, "1.4"), served.hosts.release_key_file, false},
        {"signed for the other file", served.config.zdgx_sig, served.config.sig,
         served.hosts.release_key_file, false},
        {"signed by another key", stranger_direct, stranger_signature,
         served.hosts.release_key_file, false},
        {"the demo key not trusted", served.config.sig, served.config.zdgx_sig, "", false},
    };
    for (const Case& c : cases) {
        // Every signature case is run on both paths.
        for (const bool cloud : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (cloud ? " (cloud share)" : " (direct)"));
            // Restored on each pass because the "signed" case installs the new program.
            write(run_ / "velmora", "old program");
            job_ = served;
            job_.config.sig = c.direct_sig;
            job_.config.zdgx_sig = c.package_sig;
            // An empty key file means no key is trusted, so even valid signatures are refused.
            job_.hosts.release_key_file = c.trusted_key_file;
            Shown shown;
            const UpdateEnd end = cloud ? run_cloud_share_update(job_, shown.hooks())
                                        : run_direct_update(job_, shown.hooks());
            EXPECT_EQ(end, c.installed ? UpdateEnd::start_program : UpdateEnd::end_only);
            EXPECT_EQ(content_of(run_ / "velmora"), c.installed ? kNewProgram : "old program");
            EXPECT_EQ(shown.messages, c.installed ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"下载失败"});
            // On success or refusal, only the program is left in the run folder.
            EXPECT_EQ(run_folder_names(), std::vector<std::string>{"velmora"});
        }
    }
}

// The direct download through a redirect installs the real file; an error
// page is never installed, even when its body is the signed program.
TEST_F(DirectUpdate, FollowsARedirectButNeverInstallsAnErrorPage) {
    write(releases_ / "velmora", kNewProgram);
    serve();
    const std::string real_file = service_->base_url() + "/velmora";
    std::string status = "302 Found";
    // Answers the POST with ok. For a 302 it points Location at the real file on the service; for
    // any other status it sends the signed program as the body of that error reply.
    testing::RawHttpServer front([&](const std::string& request) {
        if (request.rfind("POST", 0) == 0)
            return testing::RawReply{testing::RawHttpServer::reply("200 OK", "", "ok")};
        // status is captured by reference and changed before each run, so one server serves all
        // three answers.
        if (status == "302 Found")
            return testing::RawReply{
                testing::RawHttpServer::reply(status, "Location: " + real_file + "\r\n", "")};
        return testing::RawReply{testing::RawHttpServer::reply(status, "", kNewProgram)};
    });
    job_.service_base_url = "http://127.0.0.1:" + std::to_string(front.port());
    const UpdateJob served = job_;
    for (const char* answer : {"500 Internal Server Error", "404 Not Found", "302 Found"}) {
        SCOPED_TRACE(answer);
        status = answer;
        write(run_ / "velmora", "old program");
        job_ = served;
        Shown shown;
        const UpdateEnd end = run_direct_update(job_, shown.hooks());
        // Only the redirect installs; a 500 or 404 is refused even though its body matches the
        // signed program.
        const bool redirected = status == "302 Found";
        EXPECT_EQ(end, redirected ? UpdateEnd::start_program : UpdateEnd::end_only);
        EXPECT_EQ(content_of(run_ / "velmora"), redirected ? kNewProgram : "old program");
        EXPECT_EQ(run_folder_names(), std::vector<std::string>{"velmora"});
    }
}

// The share link is resolved once per update; a package that is neither a
// zip nor the program file is refused before it is downloaded, instead of
// restarting the old program into the same question.
TEST_F(CloudShareUpdate, ResolvesOnceAndRefusesAPackageItCannotInstall) {
    // Neither a zip nor the program for this system, so the cloud path must refuse it before
    // downloading.
    serve("MZ not a program for this system", "Velmora.exe");
    Shown shown;
    EXPECT_EQ(run_cloud_share_update(job_, shown.hooks()), UpdateEnd::end_only);
    EXPECT_EQ(shown.messages, std::vector<std::string>{"下载失败"});
    EXPECT_EQ(run_folder_names(), std::vector<std::string>{"velmora"});
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
    const std::string lines = log();
    size_t share_pages = 0;
    // Counts the share-page GETs in the log; exactly one shows that the link was resolved only
    // once.
    for (size_t at = lines.find("GET /s/"); at != std::string::npos;
         at = lines.find("GET /s/", at + 1))
        ++share_pages;
    EXPECT_EQ(share_pages, 1u) << lines;
    EXPECT_EQ(lines.find("/pkg/"), std::string::npos) << lines;
}

// While one update downloads, a second is refused and leaves the first
// alone; each path stages under a name of its own.
TEST_F(ServedUpdate, OneUpdateAtATime) {
    serve();
    std::atomic<bool> asked{false};
    testing::RawHttpServer stalling([&asked](const std::string& request) {
        testing::RawReply reply;
        if (request.rfind("POST", 0) == 0) {
            reply.bytes = testing::RawHttpServer::reply("200 OK", "", "ok");
        } else {
            // Promises 100 bytes, sends 11, then stays silent, so the first download hangs partway
            // through the body.
            reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes";
            reply.stay_silent = true;
            asked = true;
        }
        return reply;
    });
    UpdateJob first = job_;
    first.service_base_url = "http://127.0.0.1:" + std::to_string(stalling.port());
    Shown first_shown;
    // The first update runs on its own thread; its hooks record into first_shown.
    std::thread running([&] { run_direct_update(first, first_shown.hooks()); });
    // Waits up to 2000 × 10 ms = 20 s for the stalling GET to arrive.
    for (int i = 0; i < 2000 && !asked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asked);
    // Waits until the staging file appears beside the program.
    for (int i = 0; i < 2000 && run_folder_names().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto names = run_folder_names();
    ASSERT_EQ(names.size(), 2u);
    // The direct path's staging name starts with .velmora-update.direct. followed by this
    // process's pid.
    EXPECT_EQ(names[0].rfind(".velmora-update.direct." + std::to_string(::getpid()), 0), 0u)
        << names[0];

    Shown second;
    // Both paths are refused while the first update runs, without a box, without enabling a
    // button, and with one listed download.
    EXPECT_EQ(run_cloud_share_update(job_, second.hooks()), UpdateEnd::refused);
    EXPECT_EQ(run_direct_update(job_, second.hooks()), UpdateEnd::refused);
    EXPECT_TRUE(second.messages.empty());
    EXPECT_TRUE(second.enabled.empty());
    EXPECT_EQ(listed_downloads(), 1);

    // Stopping the first download must leave the old program intact and remove its staging file.
    stop_download(kUpdateTaskId, true, 5000);
    running.join();
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
    EXPECT_EQ(run_folder_names(), std::vector<std::string>{"velmora"});
}

// Leftovers of an update whose process is gone are removed at the next
// start; those of a running process and the files an unpack kept aside
// for the user stay.
TEST(UpdateLeftovers, OnlyThoseOfEndedProcessesAreRemoved) {
    TempFolder run("velmora_leftovers_");
    // The child exits at once and is reaped, so its pid names a process that has ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended);
    // The parent pid is a live process other than this one.
    const std::string alive = std::to_string(::getppid());
    const std::string mine = std::to_string(::getpid());
    // Staging files and old programs of the ended pid should go. Those of the live parent, of this
    // process, names without a pid, and the program itself should stay.
    for (const std::string& name :
         {".velmora-update.direct." + gone,
          ".velmora-update.cloud." + gone + "." + gone + "-0.part",
          ".velmora-update.direct." + alive + "." + alive + "-3.part",
          ".velmora-update.cloud." + mine, std::string("velmora"), std::string(".velmora-update.x"),
          // Old programs set aside while they ran.
          ".velmora-old." + gone + ".0", ".velmora-old." + alive + ".1"})
        write(run.path() / name, "bytes");
    // The ended process's unpack folder is removed together with its contents.
    std::filesystem::create_directories(run.path() / (".velmora-unpack." + gone) / "lib");
    // The replaced folder holds files kept aside for the user, so it stays even though its process
    // has ended.
    std::filesystem::create_directories(run.path() / (".velmora-replaced." + gone));
    write(run.path() / (".velmora-replaced." + gone) / "users-file", "kept");

    remove_stale_update_files(run.path());
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator(run.path()))
        left.push_back(item.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {
        ".velmora-replaced." + gone,
        ".velmora-update.cloud." + mine,
        ".velmora-update.direct." + alive + "." + alive + "-3.part",
        ".velmora-update.x",
        "velmora",
        ".velmora-old." + alive + ".1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // A missing run folder must be tolerated without throwing.
    remove_stale_update_files(run.path() / "no such folder");
}

}  // namespace
}  // namespace velmora
