// The tray menu's "开机启动": a checked entry while the session autostart
// entry starts this program; switching it writes or removes that entry.
#pragma once

#include <QAction>
#include <QString>
#include <filesystem>
#include <functional>

namespace velmora {

// How a failed switch is told (the entry's path in the text); default: a
// message box.
using AutostartFailure = std::function<void(const QString& text)>;

// An action named "菜单项_开机启动", checked when autostart is on. Toggling
// it points the entry at `program`; when that fails the action goes back to
// what the entry really is and `failure` tells the user.
QAction* make_autostart_action(const std::filesystem::path& program, QObject* parent,
                               AutostartFailure failure = {},
                               const std::filesystem::path& entry = {});

}  // namespace velmora
