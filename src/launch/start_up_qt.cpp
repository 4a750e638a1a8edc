#include "launch/start_up_qt.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/feature_settings.h"
#include "app/first_run.h"
#include "hotlist/fill_runner_qt.h"
#include "launch/autostart_action_qt.h"
#include "launch/first_run_qt.h"
#include "launch/version_check_qt.h"
#include "net/tls_trust.h"
#include "platform/desktop_qt.h"
#include "platform/phase_timer.h"
#include "platform/program_file.h"
#include "platform/program_places.h"
#include "platform/qt_translations_qt.h"
#include "platform/registry_store.h"
#include "platform/shell_open.h"
#include "platform/single_instance_qt.h"
#include "platform/termination_signals_qt.h"
#include "platform/user_paths.h"
#include "platform/worker_threads.h"
#include "ui/skin_style.h"
#include "ui/tip_box.h"
#include "update/remote_config.h"
#include "update/update_flow.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

StartUpMessage& start_up_message() {
    static StartUpMessage show;
    return show;
}

void show_start_up_message(const QString& text, const QString& caption) {
    if (start_up_message())
        start_up_message()(text, caption);
    else
        timed_message_box(text, caption, box_style(BoxButtons::ok), -1);
}

void start_up(AppState& state, const Endpoints& endpoints) {
    state.data_folder = program_places().data_folder.string();
    state.software_name = "Velmora";
    state.service_base_url = endpoints.service_base_url;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// VmRSS of this process, 0 when it cannot be read.
long resident_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Without XWayland under Wayland the compositor places the window: docking
// and topmost are off. Said on stderr at every start, in a box once per user
// (the store remembers it beside the agreement).
void tell_about_fixed_placement(QWidget* window, RegistryStore& registry,
                                const std::string& software_name) {
    std::fprintf(stderr,
                 "velmora: Wayland without XWayland: the compositor places the window, so "
                 "docking and always-on-top are off\n");
    const std::string key = first_run_key(software_name);
    const char* const told = "WaylandPlacementNotice";
    if (registry.read_text(key, told) == "2") return;
    registry.write_text(key, told, "2");
    QTimer::singleShot(0, window, [window] {
        timed_message_box(
            QStringLiteral("当前桌面（Wayland）由合成器摆放窗口：靠边停靠和总在最前已关闭。"
                           "安装 XWayland 后重新启动即可使用。"),
            QStringLiteral("友情提醒"), box_style(BoxButtons::ok, BoxIcon::information), -1,
            window);
    });
}

// How long a second launch waits for the first to confirm.
constexpr int kShowRequestWaitMs = 800;

std::filesystem::path settings_file_of(const StartOptions& options) {
    return options.settings_file.isEmpty()
               ? settings_file_path()
               : std::filesystem::path(options.settings_file.toStdString());
}

// What may run once: the settings file, by its absolute path.
QString instance_key(const std::filesystem::path& settings_file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(settings_file, error);
    return QString::fromStdString((error ? settings_file : absolute).string());
}

}  // namespace

void tell_when_no_browser_opens(bool on) {
    if (!on) return set_open_failure_sink({});
    // The failure is found on a worker thread (xdg-open's exit); the tip is
    // shown on the UI thread.
    set_open_failure_sink([](const std::string&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                ui::pop_up_tip(kNoBrowserTip, 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 0, 255,
                               3000);
            },
            Qt::QueuedConnection);
    });
}

StartUpMessage set_start_up_message(StartUpMessage show) {
    return std::exchange(start_up_message(), std::move(show));
}

StartOptions start_options_from_arguments(const QStringList& arguments) {
    StartOptions options;
    options.startup_report = arguments.contains(QLatin1String("--startup-report"));
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--settings"))
            options.settings_file = arguments[++i];
        else if (arguments[i] == QLatin1String("--endpoints"))
            options.endpoints_file = arguments[++i];
        else if (arguments[i] == QLatin1String("--screenshot"))
            options.screenshot_file = arguments[++i];
        else if (arguments[i] == QLatin1String("--position")) {
            const QStringList xy = arguments[++i].split(QLatin1Char(','));
            bool x_ok = false, y_ok = false;
            const QPoint point(xy.value(0).toInt(&x_ok), xy.value(1).toInt(&y_ok));
            if (xy.size() == 2 && x_ok && y_ok) options.position = point;
        }
    }
    return options;
}

bool handed_to_running_instance(const StartOptions& options) {
    return SingleInstance::ask_holder_to_show(instance_key(settings_file_of(options)),
                                              kShowRequestWaitMs)
        .has_value();
}

int run_velmora(const StartOptions& options) {
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Ties the windows to the menu entry (its icon and name) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velmora.Velmora"));
    QApplication::setQuitOnLastWindowClosed(false);
    const std::filesystem::path settings_file = settings_file_of(options);
    // One widget per settings file: a second launch brings the first back
    // (main asks before the application exists; two launches at once meet
    // here).
    SingleInstance instance(instance_key(settings_file));
    if (!instance.primary()) {
        instance.ask_primary_to_show(kShowRequestWaitMs);
        return 0;
    }
    mark_phase("single-instance");
    install_qt_translations();
    mark_phase("translations");
    // Rows, "查看全部" and "手动更新" go to xdg-open, which says when it
    // found no browser; the tips stop before the application goes.
    tell_when_no_browser_opens(true);
    struct StopTips {
        ~StopTips() { tell_when_no_browser_opens(false); }
    } stop_tips;

    AppState state;
    TaskbarHelper taskbar;
    const Endpoints endpoints =
        options.endpoints_file.isEmpty()
            ? load_endpoints(endpoints_override_file())
            : load_endpoints(std::filesystem::path(options.endpoints_file.toStdString()));
    set_extra_ca_file(endpoints.ca_file);
    start_up(state, endpoints);
    // What an update ended by a signal or a crash left behind, off this thread
    // (an installed copy never updates itself, so it leaves its folder alone).
    if (!program_places().installed)
        run_on_worker(
            [folder = program_places().run_folder] { remove_stale_update_files(folder); });
    mark_phase("endpoints");
    // The program runs only with its maker's configuration; the three round
    // trips block, but no window exists yet.
    RemoteConfig remote_config;
    if (!fetch_remote_config(endpoints, state.software_name, program_places().overrides_folder,
                             remote_config)) {
        show_start_up_message(QStringLiteral("服务器链接失败，请检查网络！"),
                              QStringLiteral("服务器异常！"));
        return 0;
    }
    // A newer version announced: the update window instead of the agreement
    // and the main window; closing it ends the run.
    mark_phase("remote-config");
    std::unique_ptr<UpdateWindow> update_window;
    UpdateWindowOptions update_options;
    update_options.hosts = endpoints;
    update_options.run_folder = program_places().run_folder;
    update_options.overrides_folder = program_places().overrides_folder;
    update_options.installed = program_places().installed;
    update_options.software_name = state.software_name;
    if (!check_version(remote_config, state, update_options, update_window)) {
        if (!options.screenshot_file.isEmpty()) {
            // The picture once the window shows the service's second reply.
            const QString file = options.screenshot_file;
            UpdateWindow* shown = update_window.get();
            QObject::connect(shown, &UpdateWindow::config_shown, shown, [shown, file] {
                QTimer::singleShot(500, shown, [shown, file] {
                    const bool saved = shown->grab().save(file);
                    std::fprintf(saved ? stdout : stderr, "%s %s\n",
                                 saved ? "screenshot saved to" : "could not save",
                                 file.toLocal8Bit().constData());
                    shown->close();
                });
            });
        }
        const int code = QApplication::exec();
        update_window.reset();
        if (!wait_for_workers(1000)) {
            std::fflush(nullptr);
            std::quick_exit(code);
        }
        return code;
    }
    mark_phase("version-check");
    RegistryStore registry;
    // Declining the agreement (or closing it) ends the program quietly.
    if (!check_first_run(state, registry)) return 0;

    mark_phase("first-run");
    MainWindowOptions window_options;
    window_options.settings_file = settings_file;
    window_options.endpoints = endpoints;
    // The feature switches and the list history live beside the settings file.
    window_options.features_file = settings_file.parent_path() / feature_settings_path().filename();
    const FeatureSettings features = load_feature_settings(window_options.features_file);
    if (features.history) {
        window_options.history_file = settings_file.parent_path() / history_file_path().filename();
        window_options.history_days = features.history_days;
    }

    auto window = std::make_unique<MainWindow>(state, taskbar, window_options);
    mark_phase("main-window-built");
    // 开机启动 (the menu takes the action): the session starts this program
    // file.
    window->add_tray_action(make_autostart_action(
        program_places().run_folder / program_file_name(state.software_name), nullptr));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(window.get(), &MainWindow::closed, qApp, &QCoreApplication::quit);
    if (!options.screenshot_file.isEmpty()) {
        const QString file = options.screenshot_file;
        QObject::connect(&window->fills(), &FillRunner::fill_finished, window.get(),
                         [&window, file] {
                             // The rows painted and the age label past its first tick.
                             QTimer::singleShot(2300, window.get(), [&window, file] {
                                 const bool saved = window->grab().save(file);
                                 std::fprintf(saved ? stdout : stderr, "%s %s\n",
                                              saved ? "screenshot saved to" : "could not save",
                                              file.toLocal8Bit().constData());
                                 window->close();
                             });
                         });
    }
    if (options.startup_report) {
        QObject::connect(&window->fills(), &FillRunner::fill_finished, window.get(), [&window] {
            mark_phase("fill-finished");
            window->repaint();
            mark_phase("repainted");
            std::printf("filled_at_ns %lld\nresident_kib %ld\n", now_ns(), resident_kib());
            std::fflush(stdout);
            // What started beside the first fill (the history file, for one)
            // has settled a second later.
            QTimer::singleShot(1000, window.get(), [&window] {
                std::printf("settled_resident_kib %ld\n", resident_kib());
                std::fflush(stdout);
                window->close();
            });
        });
    }
    QObject::connect(&instance, &SingleInstance::show_requested, window.get(), [&window] {
        window->restore_from_tray();
        window->raise();
        window->activateWindow();
    });
    // Ctrl+C, a session logging out or a closed terminal end the program as
    // its close button does: the settings are written and the exit code is 0.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::termination_requested, window.get(),
                     &QWidget::close);
    // Placed before it is mapped too: some window managers (weston's for
    // XWayland) take a position only then.
    if (options.position) window->move(*options.position);
    window->show();
    if (options.position) window->move(*options.position);
    if (!desktop_places_windows())
        tell_about_fixed_placement(window.get(), registry, state.software_name);
    mark_phase("shown");
    QTimer::singleShot(0, window.get(), [] { mark_phase("event-loop"); });
    const int code = QApplication::exec();
    window.reset();
    // A fetch still waiting must not run under the static destructors.
    if (!wait_for_workers(1000)) {
        std::fflush(nullptr);
        std::quick_exit(code);
    }
    return code;
}

}  // namespace velmora
