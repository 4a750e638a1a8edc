// Start-up through the maker's configuration service: the program runs only
// when the service answers JSON, and says so before any window otherwise.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "app/settings_file.h"
#include "launch/start_up_qt.h"
#include "launch/version_check_qt.h"
#include "platform/autostart.h"
#include "platform/file_io.h"
#include "platform/run_folder.h"
#include "platform/single_instance_qt.h"
#include "platform/worker_threads.h"
#include "support/accepted_profile.h"
#include "support/loopback_servers.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

using testing::RawHttpServer;
using testing::RawReply;

// One start-up message as the test receives it, with the number of top-level widgets that were
// visible when it arrived; a count of 0 shows the message came before any window.
struct Message {
    QString text;
    QString caption;
    int visible_windows = 0;
};

// Each test gets a temporary folder with an accepted profile under config, XDG_CONFIG_HOME pointed
// at it, and start-up messages recorded into messages_ instead of shown; run_against then writes
// an endpoints file and runs the program while a timer watches for the main window.
class StartUpTest : public SampleServerSuite {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_start_up_");
        testing::write_accepted_profile(temp_->path() / "config");
        // An unset variable is saved as empty, and TearDown then unsets it, so a variable that was
        // set but empty also comes back unset.
        old_config_home_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", (temp_->path() / "config").c_str(), 1);
        // Counting visible top-level widgets at the moment of the message lets a test prove that
        // no window was shown first.
        set_start_up_message([this](const QString& text, const QString& caption) {
            int visible = 0;
            for (QWidget* widget : QApplication::topLevelWidgets()) visible += widget->isVisible();
            messages_.push_back({text, caption, visible});
        });
    }
    // Clears the message handler before the fixture's members go, since the handler captures this.
    void TearDown() override {
        set_start_up_message({});
        if (old_config_home_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", old_config_home_.c_str(), 1);
        // Worker threads are waited for, up to 60000 ms, before the temporary folder is deleted,
        // so none of them still uses files in it.
        ASSERT_TRUE(wait_for_workers(60000));
        temp_.reset();
    }

    // Runs the program against `service`; the address lookups go nowhere.
    int run_against(int service_port) {
        // A server is opened and closed at once; its freed port takes the DNS and IP location
        // lookups, so they fail locally instead of reaching out.
        int closed_port = 0;
        {
            RawHttpServer gone([](const std::string&) { return RawReply{}; });
            closed_port = gone.port();
        }
        // Only the service address and the two lookups differ from the suite server's endpoints.
        Endpoints endpoints = server_->endpoints();
        endpoints.service_base_url = "http://127.0.0.1:" + std::to_string(service_port);
        endpoints.dns_resolver = "127.0.0.1:" + std::to_string(closed_port);
        endpoints.ip_location = "127.0.0.1:" + std::to_string(closed_port);
        const auto endpoints_file = temp_->path() / "endpoints.ini";
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(save_endpoints(endpoints, endpoints_file));
        StartOptions options;
        options.endpoints_file = QString::fromStdString(endpoints_file.string());
        options.settings_file = QString::fromStdString((temp_->path() / "newqz.ini").string());
        // Once a main window shows, note it and end the run (by default
        // with the close button's close).
        main_window_shown_ = false;
        // Polls every 50 ms inside run_velmora's event loop; main_window_shown_ makes the action
        // run only for the first visible MainWindow, and the timer stops at once.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [this, &watcher] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<MainWindow*>(widget);
                if (window && window->isVisible() && !main_window_shown_) {
                    main_window_shown_ = true;
                    watcher.stop();
                    if (on_main_window_)
                        on_main_window_(*window);
                    else
                        window->close();
                }
            }
        });
        watcher.start(50);
        // Blocks until the program's event loop ends; the watcher on this stack frame outlives it.
        return run_velmora(options);
    }

    // The same path run_against passes as options.settings_file.
    std::filesystem::path settings_file() const { return temp_->path() / "newqz.ini"; }
    // The service server lives only while run_against runs.
    int run_with_service() {
        RawHttpServer service(
            // Announces our own version, so no update question stops the run.
            [](const std::string&) {
                return RawReply{RawHttpServer::reply("200 OK", "", R"({"bb_id":"1.2"})")};
            });
        return run_against(service.port());
    }

    // When empty, the watcher closes the window; once set, it stays set for every later run in the
    // same test.
    std::function<void(MainWindow&)> on_main_window_;
    std::unique_ptr<TempFolder> temp_;
    std::string old_config_home_;
    std::vector<Message> messages_;
    // Reset at the start of each run_against, then set by the watcher.
    bool main_window_shown_ = false;
};

// Each bad reply still ends with exit code 0, exactly one message, no window, and a request that
// was a GET of /renew.
TEST_F(StartUpTest, AServiceThatFailsEndsTheProgramBeforeAnyWindow) {
    struct Case {
        const char* name;
        RawReply reply;
    } cases[] = {
        {"empty answer", RawReply{RawHttpServer::reply("200 OK", "", "")}},
        {"plain text", RawReply{RawHttpServer::reply("200 OK", "", "Service Unavailable")}},
        {"error page",
         RawReply{RawHttpServer::reply("500 Internal Server Error", "", "<html>oops</html>")}},
        // Costs the request's full 15-second wait.
        {"silent", RawReply{"", true, false}},
    };
    // A fresh server per case, and messages_ cleared, so each case counts only its own message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        RawHttpServer service([&c](const std::string&) { return c.reply; });
        EXPECT_EQ(run_against(service.port()), 0);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, QStringLiteral("服务器链接失败，请检查网络！"));
        EXPECT_EQ(messages_[0].caption, QStringLiteral("服务器异常！"));
        EXPECT_EQ(messages_[0].visible_windows, 0);
        EXPECT_FALSE(main_window_shown_);
        // rfind at position 0 returning 0 means the request line starts with that prefix.
        EXPECT_EQ(testing::request_line(service.last_request()).rfind("GET /renew?name=", 0), 0u);
    }
}

// The update question is answered No by the handler, so both cases reach the main window; only
// "{}" asks.
TEST_F(StartUpTest, AParsedConfigurationGoesOnThroughTheVersionCheck) {
    // "{}" announces no version, which differs from ours: the update is
    // offered, and No goes on to the main window.
    const std::pair<const char*, bool> cases[] = {{"{}", true}, {"{\"bb_id\":\"1.2\"}", false}};
    for (const auto& [reply, asked] : cases) {
        SCOPED_TRACE(reply);
        std::vector<QString> questions;
        // Records each question's text and returns false, the answer No.
        set_update_question([&questions](const QString& text, const QString&) {
            questions.push_back(text);
            return false;
        });
        // The reply is copied into the lambda so the server owns its text.
        RawHttpServer service([reply = std::string(reply)](const std::string&) {
            return RawReply{RawHttpServer::reply("200 OK", "", reply)};
        });
        EXPECT_EQ(run_against(service.port()), 0);
        // Cleared before questions leaves scope at the end of the iteration, since the handler
        // holds a reference to it.
        set_update_question({});
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(questions.size(), asked ? 1u : 0u);
        EXPECT_TRUE(main_window_shown_);
    }
}

TEST_F(StartUpTest, EndingSignalsCloseTheWindowAsItsCloseButtonDoes) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        // Removing the file first means a valid file afterwards was written by this run.
        std::filesystem::remove(settings_file());
        // The signal is raised while the window is up; finding 77 stored afterwards shows the
        // signal took the close path that saves state.
        on_main_window_ = [number](MainWindow& window) {
            window.state().window_alpha = 77;  // a field changed while running
            ::raise(number);
        };
        EXPECT_EQ(run_with_service(), 0);
        EXPECT_TRUE(main_window_shown_);
        const SettingsFileContent stored = read_settings_file(settings_file());
        ASSERT_EQ(stored.state, SettingsFileState::valid);
        EXPECT_EQ(stored.record.window_alpha, 77);
    }
    // Afterwards the signals have their usual handling back.
    struct sigaction current {};
    // A null new action only reads the current handler.
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST_F(StartUpTest, ASecondLaunchBringsTheFirstWindowBackAndEnds) {
    int second_exit = -1;
    bool second_finished = false;
    bool shown_again = false;
    on_main_window_ = [&](MainWindow& window) {
        // After minimising, the window must be hidden or minimised, so shown_again later proves
        // the second launch restored it.
        window.minimise_to_tray();
        ASSERT_FALSE(window.isVisible() && !window.isMinimized());
        // The second launch: the real program with the same settings file.
        // It hands over before it needs a display: one it could not open
        // would end it with an error.
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An xcb platform with a display name that cannot exist: an exit code of 0 shows the
        // second process handed over before opening a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":no-such-display"));
        second.setProcessEnvironment(environment);
        // The same settings file gives the same single-instance name as the first run.
        second.start(
            QStringLiteral(VELMORA_BINARY),
            {QStringLiteral("--settings"), QString::fromStdString(settings_file().string())});
        // Its request is answered by this event loop.
        second_finished =
            QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000);
        // A crash or kill counts as -1, never as a clean exit.
        second_exit = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
        shown_again = window.isVisible() && !window.isMinimized();
        window.close();
    };
    EXPECT_EQ(run_with_service(), 0);
    ASSERT_TRUE(main_window_shown_);
    EXPECT_TRUE(second_finished);
    EXPECT_EQ(second_exit, 0);
    EXPECT_TRUE(shown_again);
}

TEST_F(StartUpTest, TheTrayMenuSwitchesStartingWithTheSession) {
    // The entry lives under the config folder that XDG_CONFIG_HOME points to for this test.
    const auto entry = temp_->path() / "config/autostart/app.velmora.Velmora.desktop";
    std::string written;
    bool removed = false;
    on_main_window_ = [&](MainWindow& window) {
        auto* tray = window.findChild<QSystemTrayIcon*>();
        ASSERT_NE(tray, nullptr);
        ASSERT_NE(tray->contextMenu(), nullptr);
        // Found by its object name, then its text is checked separately.
        auto* action = tray->contextMenu()->findChild<QAction*>(QStringLiteral("菜单项_开机启动"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QStringLiteral("开机启动"));
        EXPECT_FALSE(action->isChecked());
        // The first trigger turns it on and writes the entry; the file is read before the second
        // trigger removes it.
        action->trigger();
        EXPECT_TRUE(action->isChecked());
        written = read_whole_file(entry).value_or("");
        action->trigger();
        removed = !std::filesystem::exists(entry);
        window.close();
    };
    EXPECT_EQ(run_with_service(), 0);
    ASSERT_TRUE(main_window_shown_);
    // The program file of this run, as the update starts it too.
    EXPECT_EQ(written, autostart_entry_text(run_folder() / "velmora").value_or("?"));
    EXPECT_TRUE(removed);
}

// Instances are keyed by settings path: a second holder of the same path is not primary, another
// path is.
TEST_F(StartUpTest, LaunchesWithOtherSettingsFilesRunSideBySide) {
    SingleInstance first(QStringLiteral("/tmp/velmora-a/newqz.ini"));
    SingleInstance same(QStringLiteral("/tmp/velmora-a/newqz.ini"));
    SingleInstance other(QStringLiteral("/tmp/velmora-b/newqz.ini"));
    EXPECT_TRUE(first.primary());
    EXPECT_FALSE(same.primary());
    EXPECT_TRUE(other.primary());
    // Asking before the application exists takes no name: a holder is found
    // (this thread answers it later), an unheld name is not.
    EXPECT_TRUE(SingleInstance::ask_holder_to_show(QStringLiteral("/tmp/velmora-a/newqz.ini"), 50)
                    .has_value());
    EXPECT_FALSE(SingleInstance::ask_holder_to_show(QStringLiteral("/tmp/velmora-d/newqz.ini"), 50)
                     .has_value());
    SingleInstance fourth(QStringLiteral("/tmp/velmora-d/newqz.ini"));
    EXPECT_TRUE(fourth.primary());
    // Nobody answers for a name whose holder has gone.
    SingleInstance* holder = new SingleInstance(QStringLiteral("/tmp/velmora-c/newqz.ini"));
    ASSERT_TRUE(holder->primary());
    delete holder;
    SingleInstance after(QStringLiteral("/tmp/velmora-c/newqz.ini"));
    EXPECT_TRUE(after.primary());
}

}  // namespace
}  // namespace velmora
