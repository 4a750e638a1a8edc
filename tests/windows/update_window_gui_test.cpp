// The update window on the offscreen platform against real loopback servers:
// its controls by design name, the window-created request, both automatic
// update paths replacing and starting a stand-in program, the manual page;
// and the version check that opens it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config_service.h"
#include "data/program_text.h"
#include "launch/version_check_qt.h"
#include "net/tls_trust.h"
#include "platform/ini_file.h"
#include "platform/shell_open.h"
#include "support/temp_folder.h"
#include "support/zip_writer.h"
#include "ui/skin_button.h"
#include "ui/skin_label.h"
#include "ui/skin_progress.h"
#include "update/downloader.h"
#include "update/release_signature.h"
#include "update/update_flow.h"
#include "update/version_check.h"
#include "windows/update_window.h"

namespace velmora {
namespace {

// Every wait below returns as soon as its condition holds, so this bound only matters when
// something never happens.
constexpr int kGenerousWaitMs = 30000;  // only so a broken build cannot hang
// A shell script that, once run, writes a file named "started" into its own folder; the flow tests
// compare these bytes to prove the program was replaced, and wait for that file to prove the new
// program was started.
const std::string kNewProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

// Reads the whole file as raw bytes; when the file cannot be opened the stream yields nothing and
// the result is an empty string.
std::string content_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Creates or truncates the file; binary mode keeps the bytes exactly as given, with no newline
// translation.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// A missing label gives the text "<missing>", so a wrong name shows up as a failed comparison with
// a readable value.
QString label_text(QWidget& window, const char* name) {
    auto* label = window.findChild<ui::SkinLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<missing>");
}
ui::SkinButton* button(QWidget& window, const char* name) {
    return window.findChild<ui::SkinButton*>(QString::fromUtf8(name));
}

// Checks the window's fixed size, position and every control's name, geometry and start text
// against the design.
TEST(UpdateWindow, ControlsByDesignName) {
    RemoteConfig config;
    config.bb_id = "1.3";
    UpdateWindowOptions options;
    // With no second request, the labels keep the values built from `config` and the local
    // version.
    options.ask_service_again = false;
    UpdateWindow window(config, options);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("发现新版本"));
    EXPECT_EQ(window.size(), QSize(326, 253));
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    // One expected control; `text` is compared only for buttons and labels that carry one.
    struct Control {
        const char* name;
        QRect geometry;
        const char* text;  // nullptr: no text to compare
    };
    const Control controls[] = {
        {"分组框1", {9, 13, 302, 91}, nullptr},
        {"透明标签1", {20, 25, 64, 18}, "最新版本："},
        {"标签EX_最新版本号", {86, 25, 72, 18}, "1.3"},
        {"透明标签2", {20, 57, 64, 18}, "本地版本："},
        {"标签EX_旧版本号", {86, 57, 72, 18}, "1.2"},
        {"标签EX_是否最新", {151, 18, 143, 57}, "请选择更新类型"},
        {"标签EX_输出", {24, 112, 272, 18}, "如自动更新失败，请点击手动更新"},
        {"ZIP压缩", {280, 112, 26, 26}, nullptr},
        {"进度条EX_自动更新", {16, 143, 287, 24}, nullptr},
        {"按钮_点击自动更新", {29, 181, 72, 32}, "自动更新"},
        {"按钮_点击自动更新2", {123, 181, 72, 32}, "自动更新2"},
        {"按钮_手动更新", {218, 181, 72, 32}, "手动更新"},
    };
    // ASSERT_NE stops the test at the first missing name, before the geometry of a null widget is
    // read.
    for (const Control& c : controls) {
        auto* widget = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        if (!c.text) continue;
        // Buttons are checked through their own text; any other named control is looked up again
        // as a SkinLabel by label_text.
        if (auto* b = qobject_cast<ui::SkinButton*>(widget))
            EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
        else
            EXPECT_EQ(label_text(window, c.name), QString::fromUtf8(c.text)) << c.name;
    }
    // The progress bar starts empty before any update has run.
    EXPECT_EQ(window.findChild<ui::SkinProgress*>(QStringLiteral("进度条EX_自动更新"))->position(),
              0);
}

// The reference service on loopback with its release files, the address
// look-ups and its cloud-share pages (it names the share link and both
// digests), and a run folder holding an old stand-in program.
class UpdateWindowFlows : public ::testing::Test {
  protected:
    // The folders must exist before the files are written, and the config must be written before
    // the service starts so that its first reply already carries the signed release.
    void SetUp() override {
        std::filesystem::create_directories(run_);
        std::filesystem::create_directories(releases_);
        write(run_ / "velmora", "old program");
        write(releases_ / "velmora", kNewProgram);
        // Mode 0100755 marks the packed entry as a regular executable file, so the program
        // unpacked from the zip can be started by the update.
        ASSERT_TRUE(
            testing::write_zip(releases_ / "Velmora.zip", {{"velmora", kNewProgram, 0100755}}));
        // The public half goes into the file the window's hosts point at, so signatures made with
        // the private half in write_config can be checked by the window.
        ASSERT_FALSE(key_.private_pem.empty());
        write(root_.path() / "release-key.pem", key_.public_pem);
        options_.hosts.release_key_file = (root_.path() / "release-key.pem").string();
        write_config("1.3");
        ServiceOptions service;
        service.config_file = root_.path() / "config.json";
        service.releases = releases_;
        // Port 0 lets the service pick a free loopback port; base_url and the endpoint hosts below
        // report the one it got.
        service.port = 0;
        service.answer_lookups = true;
        service.cloud_share_package = "Velmora.zip";
        service.log = [](const std::string&) {};
        service_ = std::make_unique<ConfigService>(service);
        ASSERT_EQ(service_->start(), "");
        // Trusting the service's own certificate lets the cloud-share requests pass TLS; TearDown
        // clears it so no later test inherits it.
        set_extra_ca_file(service_->cloud_share_ca_file());
        options_.hosts.service_base_url = service_->base_url();
        options_.hosts.dns_resolver = service_->endpoint_host();
        options_.hosts.ip_location = service_->endpoint_host();
        options_.hosts.cloud_share_pages = service_->cloud_share_host();
        options_.hosts.cloud_share_main = service_->cloud_share_host();
        options_.run_folder = run_;
        // The flows never quit the process: ending and every message box are only recorded here
        // for the tests to check.
        options_.end_program = [this] { ended_ = true; };
        options_.message = [this](const QString& text) { messages_.push_back(text); };
    }
    void TearDown() override { set_extra_ca_file({}); }

    // Announces `announced`, with both releases signed for it.
    void write_config(const std::string& announced) {
        // Each signature covers the announced version together with the file's SHA-256, so
        // changing the announced version needs new signatures, which this function writes each
        // time.
        auto signature = [&](const char* release) {
            return sign_release(key_.private_pem, announced, file_sha256(releases_ / release));
        };
        // Writes bb_id (the announced version), sdgx_lj (the manual page), sig for the plain
        // program and zdgx_sig for the zip.
        write(root_.path() / "config.json",
              "{\"bb_id\":\"" + announced +
                  "\",\"sdgx_lj\":\"https://example.com/manual\",\"sig\":\"" +
                  signature("velmora") + "\",\"zdgx_sig\":\"" + signature("Velmora.zip") + "\"}");
    }

    // Members start in declaration order: root_ must come before run_ and releases_, which are
    // built from its path.
    TempFolder root_{"velmora_update_window_"};
    ReleaseKeyPair key_ = make_release_key_pair();
    std::filesystem::path run_ = root_.path() / "run folder";
    std::filesystem::path releases_ = root_.path() / "releases";
    std::unique_ptr<ConfigService> service_;
    UpdateWindowOptions options_;
    bool ended_ = false;
    std::vector<QString> messages_;
};

TEST_F(UpdateWindowFlows, WindowCreatedAsksAgainAndShowsTheNewerReply) {
    write_config("1.2");
    RemoteConfig start_up;
    start_up.bb_id = "1.3";
    UpdateWindow window(start_up, options_);
    EXPECT_EQ(label_text(window, "标签EX_是否最新"), QStringLiteral("正在获取...."));
    // The automatic paths wait for the fresher reply they will install from.
    for (const char* name : {"按钮_点击自动更新", "按钮_点击自动更新2"})
        EXPECT_FALSE(button(window, name)->isEnabled()) << name;
    EXPECT_TRUE(button(window, "按钮_手动更新")->isEnabled());
    // The reply arrives through the event loop after construction, so a spy made here still
    // catches config_shown.
    QSignalSpy shown(&window, &UpdateWindow::config_shown);
    ASSERT_TRUE(shown.wait(kGenerousWaitMs));
    for (const char* name : {"按钮_点击自动更新", "按钮_点击自动更新2"})
        EXPECT_TRUE(button(window, name)->isEnabled()) << name;
    // The local version is 1.2, so with 1.2 announced the window reports that it is already the
    // newest.
    EXPECT_EQ(label_text(window, "标签EX_最新版本号"), QStringLiteral("1.2"));
    EXPECT_EQ(label_text(window, "标签EX_旧版本号"), QStringLiteral("1.2"));
    EXPECT_EQ(label_text(window, "标签EX_是否最新"), QStringLiteral("已是最新版"));
    EXPECT_EQ(window.config().sdgx_lj, "https://example.com/manual");
}

// Runs once per automatic button, putting back the old program and removing the start marker each
// time so neither path can pass on the other's result.
TEST_F(UpdateWindowFlows, BothAutomaticPathsReplaceAndStartTheProgramThenEnd) {
    for (const char* name : {"按钮_点击自动更新", "按钮_点击自动更新2"}) {
        write(run_ / "velmora", "old program");
        // Removing a file that is not there is not an error here, which covers the first pass.
        std::filesystem::remove(run_ / "started");
        ended_ = false;
        RemoteConfig start_up;
        start_up.bb_id = "1.3";
        UpdateWindow window(start_up, options_);
        window.show();
        QSignalSpy shown(&window, &UpdateWindow::config_shown);
        // The click must wait for the reply, since both automatic buttons stay disabled until it
        // arrives.
        ASSERT_TRUE(shown.wait(kGenerousWaitMs));
        // The second reply names the share link and both digests.
        EXPECT_EQ(window.config().zdgx_lj, service_->cloud_share_link());
        EXPECT_EQ(window.config().sha256, file_sha256(releases_ / "velmora"));
        EXPECT_EQ(window.config().zdgx_sha256, file_sha256(releases_ / "Velmora.zip"));
        QTest::mouseClick(button(window, name), Qt::LeftButton);
        // Both paths wait while one update runs.
        EXPECT_FALSE(button(window, "按钮_点击自动更新")->isEnabled()) << name;
        EXPECT_FALSE(button(window, "按钮_点击自动更新2")->isEnabled()) << name;
        // ended_ flips when the window calls end_program; an empty message list means no failure
        // was shown on the way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended_; }, kGenerousWaitMs)) << name;
        EXPECT_TRUE(messages_.empty()) << name;
        EXPECT_EQ(content_of(run_ / "velmora"), kNewProgram) << name;
        EXPECT_TRUE(button(window, name)->isEnabled()) << name;
        EXPECT_EQ(
            window.findChild<ui::SkinProgress*>(QStringLiteral("进度条EX_自动更新"))->position(),
            100);
        const QString last = label_text(window, "标签EX_输出");
        // The zip path reports unpacking as its last step and the plain path reports the download
        // into the run folder.
        EXPECT_EQ(last, std::string(name) == "按钮_点击自动更新"
                            ? QStringLiteral("解压缩完成！")
                            : QStringLiteral("已下载到运行目录"));
        // The new program runs on its own after the window ends, so its marker file is waited for
        // rather than checked at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(run_ / "started"); },
                                    kGenerousWaitMs))
            << name;
    }
}

TEST_F(UpdateWindowFlows, FailedDownloadShowsTheMessageAndKeepsTheOldProgram) {
    // The service breaks every download off early, so the zip path cannot finish.
    service_->cut_downloads_after(100);
    RemoteConfig start_up;
    start_up.bb_id = "1.3";
    start_up.zdgx_lj = service_->cloud_share_link();
    // Without a second request the start-up config, including the share link set above, is what
    // the click uses.
    options_.ask_service_again = false;
    UpdateWindow window(start_up, options_);
    window.show();
    QTest::mouseClick(button(window, "按钮_点击自动更新"), Qt::LeftButton);
    // A failed download still ends the window, after one message, with the old program left in
    // place and never started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended_; }, kGenerousWaitMs));
    EXPECT_EQ(messages_, std::vector<QString>{QStringLiteral("下载失败")});
    EXPECT_EQ(content_of(run_ / "velmora"), "old program");
    EXPECT_FALSE(std::filesystem::exists(run_ / "started"));
}

TEST_F(UpdateWindowFlows, ManualUpdateOpensTheLinkAndKeepsTheWindow) {
    std::vector<std::string> opened;
    // Records the opened address instead of opening it; the click is synchronous, so the opener is
    // put back right after it.
    set_address_opener([&opened](const std::string& address) { opened.push_back(address); });
    RemoteConfig start_up;
    start_up.sdgx_lj = "https://example.com/manual";
    options_.ask_service_again = false;
    UpdateWindow window(start_up, options_);
    window.show();
    QTest::mouseClick(button(window, "按钮_手动更新"), Qt::LeftButton);
    set_address_opener({});
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/manual"});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(ended_);
}

// The configuration as the reference service announces it, through the
// widget's own request, then the start-up's version check.
TEST_F(UpdateWindowFlows, VersionCheckAtStartUpAsksWritesTheNoteAndOpensTheWindow) {
    // The note lives at the data folder's 配置/软件配置.ini, and its folder is made here first.
    TempFolder data("velmora_version_check_");
    std::filesystem::create_directories(data.path() / std::filesystem::path(u8"配置"));
    const auto note =
        data.path() / std::filesystem::path(u8"配置") / std::filesystem::path(u8"软件配置.ini");
    AppState state;
    state.data_folder = data.path().string();
    UpdateWindowOptions options = options_;
    options.ask_service_again = false;
    struct Case {
        const char* announced;
        const char* qzgx;
        bool answer;
        bool asked;
        bool go_on;
    };
    // Each case gives the announced version, qzgx, the answer to the question, and whether a
    // question and going on are expected; only the exact qzgx "1" skips the question and opens the
    // window, while " 1" and "true" are asked like an ordinary update.
    const Case cases[] = {
        {"1.2", "", true, false, true},   {"1.3", "", false, true, true},
        {"1.3", "", true, true, false},   {"1.3", "1", false, false, false},
        {"1.3", " 1", false, true, true}, {"1.3", "true", false, true, true},
    };
    const auto config_file = root_.path() / "config.json";
    // Each case moves the modification time one second further on, so the service reloads the file
    // even when two writes land within one clock tick.
    auto stamp = std::filesystem::last_write_time(config_file);
    for (const Case& c : cases) {
        // The note is removed first, so a value read at the end can only come from this case.
        std::filesystem::remove(note);
        write(config_file,
              std::string("{\"bb_id\":\"") + c.announced + "\",\"qzgx\":\"" + c.qzgx + "\"}");
        // A new stamp, so the service sees the change however fast it came.
        stamp += std::chrono::seconds(1);
        std::filesystem::last_write_time(config_file, stamp);
        RemoteConfig config;
        ASSERT_TRUE(fetch_remote_config(options_.hosts, "Velmora", run_, config));
        ASSERT_EQ(config.qzgx, c.qzgx);
        std::vector<QString> questions;
        std::unique_ptr<UpdateWindow> window;
        const bool go_on = check_version(config, state, options, window,
                                         [&](const QString& text, const QString& caption) {
                                             questions.push_back(caption + "|" + text);
                                             return c.answer;
                                         });
        const std::string label = std::string(c.announced) + "/" + c.qzgx;
        EXPECT_EQ(go_on, c.go_on) << label;
        EXPECT_EQ(!questions.empty(), c.asked) << label;
        if (c.asked) {
            EXPECT_EQ(questions.front(),
                      QStringLiteral("更新提醒|发现新版本：1.3，本地版本：1.2，是否更新？"));
        }
        // A window exists exactly when the start-up is told not to go on, that is when the update
        // was accepted or forced.
        EXPECT_EQ(window != nullptr, !c.go_on) << label;
        if (window) {
            EXPECT_TRUE(window->isVisible());
        }
        // The note holds the announced 1.3 only in the cases that opened the window; otherwise the
        // missing file reads as empty.
        EXPECT_EQ(IniFile::load(note).value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号")),
                  c.go_on ? "" : "1.3")
            << label;
    }
}

// An installed copy never writes its run folder: the window sends the user to
// the package manager, the manual page still opens, and a forced update is
// told instead of taken, so the widget still starts.
TEST_F(UpdateWindowFlows, AnInstalledProgramLeavesTheUpdateToThePackageManager) {
    std::vector<std::string> opened;
    set_address_opener([&opened](const std::string& address) { opened.push_back(address); });
    options_.installed = true;
    RemoteConfig start_up;
    start_up.bb_id = "1.3";
    start_up.sdgx_lj = "https://example.com/manual";
    {
        UpdateWindow window(start_up, options_);
        window.show();
        QSignalSpy shown(&window, &UpdateWindow::config_shown);
        ASSERT_TRUE(shown.wait(kGenerousWaitMs));
        EXPECT_EQ(label_text(window, "标签EX_输出"), package_manager_update_text());
        for (const char* name : {"按钮_点击自动更新", "按钮_点击自动更新2"}) {
            // Even after the reply both automatic buttons stay off, and clicking them must neither
            // end the window nor touch the program.
            EXPECT_FALSE(button(window, name)->isEnabled()) << name;
            QTest::mouseClick(button(window, name), Qt::LeftButton);
        }
        QTest::mouseClick(button(window, "按钮_手动更新"), Qt::LeftButton);
        // Gives any queued work from the clicks time to run before the results are checked.
        QTest::qWait(200);
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/manual"});
        EXPECT_FALSE(ended_);
        EXPECT_EQ(content_of(run_ / "velmora"), "old program");
    }
    set_address_opener({});

    // The version check of an installed copy: its note goes to the user's
    // data folder, made when missing.
    TempFolder home("velmora_installed_check_");
    AppState state;
    // The data folder does not exist yet; the check must make it when it writes the note.
    state.data_folder = (home.path() / "data" / "Velmora").string();
    const auto note = version_note_path(state.data_folder);
    UpdateWindowOptions options = options_;
    options.ask_service_again = false;
    std::vector<QString> notices;
    set_update_notice([&](const QString& text, const QString& caption) {
        notices.push_back(caption + "|" + text);
    });
    // A forced update on an installed copy is only told through the notice and the widget goes on
    // without a window or note; an ordinary one is asked, answered yes, opens the window with its
    // automatic path off and writes 1.3 into the note.
    for (const char* qzgx : {"1", ""}) {
        notices.clear();
        RemoteConfig config;
        config.bb_id = "1.3";
        config.qzgx = qzgx;
        std::unique_ptr<UpdateWindow> window;
        int questions = 0;
        const bool go_on =
            check_version(config, state, options, window, [&](const QString&, const QString&) {
                ++questions;
                return true;
            });
        if (std::string(qzgx) == "1") {
            EXPECT_TRUE(go_on);
            EXPECT_EQ(window, nullptr);
            EXPECT_EQ(questions, 0);
            EXPECT_EQ(notices, std::vector<QString>{
                                   QStringLiteral("更新提醒|发现新版本：1.3，本地版本：1.2。") +
                                   package_manager_update_text() + QStringLiteral("。")});
            EXPECT_FALSE(std::filesystem::exists(note));
        } else {
            EXPECT_FALSE(go_on);
            EXPECT_EQ(questions, 1);
            EXPECT_TRUE(notices.empty());
            ASSERT_NE(window, nullptr);
            EXPECT_FALSE(button(*window, "按钮_点击自动更新")->isEnabled());
            EXPECT_EQ(IniFile::load(note).value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号")),
                      "1.3");
        }
    }
    // Clears the notice hook so later tests see no notices recorded into this test's vector.
    set_update_notice({});
}

}  // namespace
}  // namespace velmora
