#include "launch/autostart_action_qt.h"

#include <QSignalBlocker>

#include "platform/autostart.h"
#include "platform/desktop_qt.h"

namespace velmora {

QAction* make_autostart_action(const std::filesystem::path& program, QObject* parent,
                               AutostartFailure failure, const std::filesystem::path& entry) {
    const std::filesystem::path file = entry.empty() ? autostart_entry_path() : entry;
    auto* action = new QAction(QStringLiteral("开机启动"), parent);
    action->setObjectName(QStringLiteral("菜单项_开机启动"));
    action->setCheckable(true);
    action->setChecked(autostart_enabled(file));
    if (!failure) {
        failure = [](const QString& text) {
            timed_message_box(text, QStringLiteral("友情提醒"),
                              box_style(BoxButtons::ok, BoxIcon::warning), -1);
        };
    }
    QObject::connect(action, &QAction::toggled, action, [action, program, file, failure](bool on) {
        const bool done = set_autostart(on, program, file);
        // The menu shows what the session will do, whatever was asked.
        const QSignalBlocker quiet(action);
        action->setChecked(autostart_enabled(file));
        if (!done) {
            failure((on ? QStringLiteral("无法写入开机启动项：")
                        : QStringLiteral("无法删除开机启动项：")) +
                    QString::fromStdString(file.string()));
        }
    });
    return action;
}

}  // namespace velmora
