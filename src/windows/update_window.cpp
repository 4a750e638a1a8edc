/*
 * Builds the update window, a fixed 326×253 frameless panel with the version labels, a status
 * text, an output line, a progress bar and three buttons. The constructor either shows the
 * configuration it was given at once or asks the service again on a worker thread and hands the
 * reply back to the UI thread. start_update runs one of the two automatic paths on a worker; its
 * hooks post output, progress and re-enabling to the window, and the last failure text is gathered
 * under a mutex and shown once the run is over, just before end_program. enable_automatic_buttons
 * is the one place that sets the two automatic buttons.
 */
#include "windows/update_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <mutex>

#include "data/program_text.h"
#include "platform/desktop_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "ui/message_box_look.h"
#include "ui/skin_button.h"
#include "ui/skin_group_box.h"
#include "ui/skin_image_button.h"
#include "ui/skin_label.h"
#include "ui/skin_pictures.h"
#include "ui/skin_progress.h"
#include "ui/skin_style.h"
#include "ui/skin_window_host.h"
#include "ui/text_bridge.h"
#include "update/update_flow.h"
#include "update/version_check.h"

namespace velmora {
namespace {

// The label becomes a child of `parent`, which owns and deletes it; `name` is read as UTF-8, and
// the label takes no clicks.
ui::SkinLabel* add_label(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* label = new ui::SkinLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    label->set_clickable(false);
    return label;
}

// Same as add_label for buttons, which stay clickable.
ui::SkinButton* add_button(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* button = new ui::SkinButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

// Replaces the output line's hint when options_.installed is set.
QString package_manager_update_text() {
    return QStringLiteral("请通过软件包管理器更新本程序");
}

UpdateWindow::UpdateWindow(const RemoteConfig& config, UpdateWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      config_(config),
      options_(std::move(options)) {
    // The running build's version overrides whatever `config` carried, so show_config compares
    // against this program.
    config_.local_version = kLocalVersion;
    setObjectName(QStringLiteral("发现新版本"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setWindowIcon(ui::program_icon());
    setFixedSize(326, 253);
    move(50, 50);
    setFont(ui::skin_font(9));
    // The skin's rounded panel alone, as the other windows: no frame of the
    // window manager, and the corners show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* skin = new ui::SkinWindowHost(this);
    keep_rounded_shape(this, skin->corner_radius());
    keep_dragged_by_background(this);

    auto* group = new ui::SkinGroupBox(QString(), this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(9, 13, 302, 91);
    add_label(group, "透明标签1", {20, 25, 64, 18}, QStringLiteral("最新版本："));
    latest_ = add_label(group, "标签EX_最新版本号", {86, 25, 72, 18}, QStringLiteral("0.0.0.0"));
    add_label(group, "透明标签2", {20, 57, 64, 18}, QStringLiteral("本地版本："));
    local_ = add_label(group, "标签EX_旧版本号", {86, 57, 72, 18}, QStringLiteral("0.0.0.0"));
    status_ =
        add_label(group, "标签EX_是否最新", {151, 18, 143, 57}, QStringLiteral("正在获取...."));
    status_->set_alignment(Qt::AlignCenter);
    output_ = add_label(this, "标签EX_输出", {24, 112, 272, 18},
                        QStringLiteral("如自动更新失败，请点击手动更新"));
    // The archive component has no face; it only marks its place.
    auto* archive = new QWidget(this);
    archive->setObjectName(QStringLiteral("ZIP压缩"));
    archive->setGeometry(280, 112, 26, 26);
    // The placeholder never takes clicks away from what lies under it.
    archive->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_ = new ui::SkinProgress(this);
    bar_->setObjectName(QStringLiteral("进度条EX_自动更新"));
    bar_->setGeometry(16, 143, 287, 24);
    cloud_button_ =
        add_button(this, "按钮_点击自动更新", {29, 181, 72, 32}, QStringLiteral("自动更新"));
    direct_button_ =
        add_button(this, "按钮_点击自动更新2", {123, 181, 72, 32}, QStringLiteral("自动更新2"));
    manual_button_ =
        add_button(this, "按钮_手动更新", {218, 181, 72, 32}, QStringLiteral("手动更新"));

    // Without the manager's frame the window brings its own close button.
    auto* close_button = new ui::SkinImageButton(this);
    close_button->setObjectName(QStringLiteral("按钮EX_关闭"));
    close_button->set_icon(ui::title_button_icon(ui::TitleButton::close));
    close_button->set_clickable(true);
    close_button->setGeometry(290, 14, 16, 16);
    // Closing runs closeEvent, which emits closed().
    connect(close_button, &ui::SkinControl::clicked, this, &QWidget::close);

    // The number picks the path in start_update: 1 the cloud-share update, 2 the direct one.
    connect(cloud_button_, &ui::SkinControl::clicked, this, [this] { start_update(1); });
    connect(direct_button_, &ui::SkinControl::clicked, this, [this] { start_update(2); });
    // The manual page opens whatever config_.sdgx_lj holds at click time, also for installed
    // copies.
    connect(manual_button_, &ui::SkinControl::clicked, this,
            [this] { open_with_default_handler(config_.sdgx_lj); });
    if (options_.installed) {
        enable_automatic_buttons(false);
        output_->set_text(package_manager_update_text());
    }

    // Window created: the bar at 0, then the service once more, off this
    // thread; the labels show whichever reply is the latest, and the
    // automatic buttons wait for it (or for its failure).
    bar_->set_position(0);
    // Without a second request the labels show the given configuration at once and the buttons
    // keep the state set above: on, unless installed.
    if (!options_.ask_service_again) {
        show_config();
        return;
    }
    // Off until the reply arrives, so no update starts from the older configuration.
    enable_automatic_buttons(false);
    // The queued lambda checks this pointer, which turns null once the window is destroyed, before
    // touching any member.
    QPointer<UpdateWindow> self(this);
    // The worker gets copies and never reads the window itself.
    const Endpoints hosts = options_.hosts;
    const std::string software = options_.software_name;
    // The overrides folder when set, else the run folder.
    const std::filesystem::path run =
        options_.overrides_folder.empty() ? options_.run_folder : options_.overrides_folder;
    run_on_worker([self, hosts, software, run] {
        // An empty reply means the request failed.
        const std::string reply = request_remote_config(hosts, software, run);
        // Queued on qApp, the lambda runs in the UI thread's event loop, not on the worker.
        QMetaObject::invokeMethod(
            qApp,
            [self, reply] {
                if (!self) return;
                // On an empty reply config_ stays as given; the labels and buttons still follow,
                // so a failed request never leaves the buttons off.
                if (!reply.empty()) parse_remote_config(reply, self->config_);
                self->show_config();
                self->enable_automatic_buttons(true);
            },
            Qt::QueuedConnection);
    });
}

UpdateWindow::~UpdateWindow() = default;

// Any difference counts as an update, not only a newer version: a local version above the
// service's still shows "请选择更新类型".
void UpdateWindow::show_config() {
    latest_->set_text(ui::qstring_from_text(config_.bb_id));
    local_->set_text(ui::qstring_from_text(config_.local_version));
    status_->set_text(config_.local_version != config_.bb_id ? QStringLiteral("请选择更新类型")
                                                             : QStringLiteral("已是最新版"));
    // Emitted on both paths, the immediate one and the worker's reply.
    emit config_shown();
}

// Every caller goes through here, so an installed copy's buttons never come back on.
void UpdateWindow::enable_automatic_buttons(bool enabled) {
    // An installed copy is never replaced by itself: its package manager does it.
    enabled = enabled && !options_.installed;
    cloud_button_->setEnabled(enabled);
    direct_button_->setEnabled(enabled);
}

// The job is a snapshot: a later change of config_ does not reach a running update.
void UpdateWindow::start_update(int button) {
    // One update at a time: both automatic paths wait while one runs.
    enable_automatic_buttons(false);
    UpdateJob job;
    job.hosts = options_.hosts;
    job.config = config_;
    job.run_folder = options_.run_folder;
    job.software_name = options_.software_name;
    job.service_base_url = options_.hosts.service_base_url;
    job.limits = options_.download_limits;

    // Every change reaches the widgets through the UI thread.
    QPointer<UpdateWindow> self(this);
    // Each hook's change is queued to the UI thread and dropped if the window is gone by then.
    auto post = [self](std::function<void(UpdateWindow&)> change) {
        QMetaObject::invokeMethod(
            qApp,
            [self, change = std::move(change)] {
                if (self) change(*self);
            },
            Qt::QueuedConnection);
    };
    // The failure message shows last, then the run ends.
    auto failure = std::make_shared<std::string>();
    // hooks.message is called on the worker while the end of the run reads the text, so both sides
    // take this lock.
    auto failure_mutex = std::make_shared<std::mutex>();
    UpdateHooks hooks;
    hooks.set_output = [post](const std::string& text) {
        const QString shown = ui::qstring_from_text(text);
        post([shown](UpdateWindow& window) { window.output_->set_text(shown); });
    };
    hooks.set_progress = [post](int percent) {
        post([percent](UpdateWindow& window) { window.bar_->set_position(percent); });
    };
    // The hook's argument is ignored; both automatic buttons come back together, still subject to
    // the installed rule.
    hooks.enable_button = [post](int) {
        post([](UpdateWindow& window) { window.enable_automatic_buttons(true); });
    };
    // Each call overwrites the text: only the last message is shown.
    hooks.message = [failure, failure_mutex](const std::string& text) {
        std::lock_guard lock(*failure_mutex);
        *failure = text;
    };
    // A missing message callback falls back to a modal message box.
    std::function<void(const QString&)> message = options_.message;
    if (!message) {
        message = [](const QString& text) {
            ui::show_message_box(QMessageBox::Information, QString(), text, QMessageBox::Ok);
        };
    }
    std::function<void()> end = options_.end_program;
    if (!end) end = [] { QCoreApplication::exit(0); };

    // Everything is captured by value, so the end of the run does not need the window to still
    // exist.
    run_on_worker([button, job, hooks, failure, failure_mutex, message, end] {
        const UpdateEnd outcome =
            button == 1 ? run_cloud_share_update(job, hooks) : run_direct_update(job, hooks);
        // Another update holds the run: it ends the program, not this one.
        if (outcome == UpdateEnd::refused) return;
        // The new program is started before any message shows and before the run ends.
        if (outcome == UpdateEnd::start_program) start_program_file(job);
        QString text;
        {
            std::lock_guard lock(*failure_mutex);
            // Read only after the update has returned, so no hook can still be writing.
            text = ui::qstring_from_text(*failure);
        }
        QMetaObject::invokeMethod(
            qApp,
            [text, message, end] {
                // With no failure text the run ends without a message; otherwise end() waits until
                // message returns, which for the default box is its dismissal.
                if (!text.isEmpty()) message(text);
                end();
            },
            Qt::QueuedConnection);
    });
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // closed() follows the base handling.
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace velmora
