/*
 * Decides at start-up whether the main window opens or the update window takes its place.
 * decide_version_step grades the remote configuration. An up-to-date version passes. A forced
 * update on an installed program only shows a notice. An ask step puts a Yes/No question, and No
 * passes. Otherwise the version note is written and the update window is shown, and closing it
 * ends the event loop with 0. Function-local statics hold the replacement question and notice, so
 * a test's replacement applies to every later call.
 */
#include "launch/version_check_qt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <filesystem>
#include <system_error>

#include "ui/message_box_look.h"
#include "ui/text_bridge.h"
#include "update/version_check.h"

namespace velmora {
namespace {

UpdateQuestion& installed_question() {
    static UpdateQuestion question;
    return question;
}

UpdateNotice& notice_override() {
    static UpdateNotice notice;
    return notice;
}

void show_notice(const QString& text, const QString& caption) {
    if (notice_override())
        notice_override()(text, caption);
    else
        QMessageBox::information(nullptr, caption, text, QMessageBox::Ok);
}

}  // namespace

void set_update_notice(UpdateNotice notice) {
    notice_override() = std::move(notice);
}

QString installed_forced_update_text(const RemoteConfig& config) {
    return QStringLiteral("发现新版本：%1，本地版本：%2。%3。")
        .arg(ui::qstring_from_text(config.bb_id), ui::qstring_from_text(config.local_version),
             package_manager_update_text());
}

void set_update_question(UpdateQuestion question) {
    installed_question() = std::move(question);
}

bool check_version(RemoteConfig& config, const AppState& state, UpdateWindowOptions options,
                   std::unique_ptr<UpdateWindow>& window, const UpdateQuestion& ask) {
    const VersionStep step = decide_version_step(config);
    if (step == VersionStep::up_to_date) return true;
    // A forced update on a program that is not installed falls through to the update window
    // without asking.
    if (step == VersionStep::forced && options.installed) {
        show_notice(installed_forced_update_text(config),
                    ui::qstring_from_text(version_question_title()));
        return true;
    }
    if (step == VersionStep::ask) {
        const QString text = ui::qstring_from_text(version_question_text(config));
        const QString caption = ui::qstring_from_text(version_question_title());
        // A per-call `ask` wins over the process-wide replacement; when both are empty, the
        // message box asks.
        const UpdateQuestion& chosen = ask ? ask : installed_question();
        const bool yes =
            chosen ? chosen(text, caption)
                   : ui::show_message_box(QMessageBox::Question, caption, text,
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (!yes) return true;
    }
    // Not reported when it fails: the update goes on all the same.
    if (options.installed) {
        // Failure is stored in `error` instead of thrown, so a folder that cannot be made lets the
        // update go on.
        std::error_code error;
        std::filesystem::create_directories(
            version_note_path(std::filesystem::path(state.data_folder)).parent_path(), error);
    }
    write_version_note(std::filesystem::path(state.data_folder), config.bb_id);
    window = std::make_unique<UpdateWindow>(config, std::move(options));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(window.get(), &UpdateWindow::closed, qApp, [] { QCoreApplication::exit(0); });
    window->show();
    return false;
}

}  // namespace velmora
