#include "launch/version_check_qt.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "ui/message_box_look.h"
#include "ui/text_bridge.h"
#include "update/version_check.h"

namespace velmora {
namespace {

UpdateQuestion& installed_question() {
    static UpdateQuestion question;
    return question;
}

}  // namespace

void set_update_question(UpdateQuestion question) {
    installed_question() = std::move(question);
}

bool check_version(RemoteConfig& config, const AppState& state, UpdateWindowOptions options,
                   std::unique_ptr<UpdateWindow>& window, const UpdateQuestion& ask) {
    const VersionStep step = decide_version_step(config);
    if (step == VersionStep::up_to_date) return true;
    if (step == VersionStep::ask) {
        const QString text = ui::qstring_from_text(version_question_text(config));
        const QString caption = ui::qstring_from_text(version_question_title());
        const UpdateQuestion& chosen = ask ? ask : installed_question();
        const bool yes =
            chosen ? chosen(text, caption)
                   : ui::show_message_box(QMessageBox::Question, caption, text,
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (!yes) return true;
    }
    // Not reported when it fails: the update goes on all the same.
    write_version_note(std::filesystem::path(state.data_folder), config.bb_id);
    window = std::make_unique<UpdateWindow>(config, std::move(options));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(window.get(), &UpdateWindow::closed, qApp, [] { QCoreApplication::exit(0); });
    window->show();
    return false;
}

}  // namespace velmora
