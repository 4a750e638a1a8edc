// The version check at start-up: the main window, or the update window in
// its place.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "update/remote_config.h"
#include "windows/update_window.h"

namespace velmora {

// Asks the Yes/No question; true for Yes.
using UpdateQuestion = std::function<bool(const QString& text, const QString& caption)>;

// Replaces the question of every later check_version without its own `ask`
// (tests answer it); an empty function restores the message box.
void set_update_question(UpdateQuestion question);

// Tells something and returns when it is dismissed.
using UpdateNotice = std::function<void(const QString& text, const QString& caption)>;

// Replaces the notice of every later check_version (tests); an empty
// function restores the message box.
void set_update_notice(UpdateNotice notice);

// The notice of a forced update that an installed program leaves to the
// package manager.
QString installed_forced_update_text(const RemoteConfig& config);

// True when start-up goes on to the main window. Otherwise the version note
// has been written (when it could be) and `window` holds the shown update
// window, whose closing ends the event loop with 0. `ask` defaults to a
// message box. An installed program (options.installed) keeps its note in the
// user's data folder, created when needed; a forced update it cannot take
// never locks the user out: the notice says so and start-up goes on.
bool check_version(RemoteConfig& config, const AppState& state, UpdateWindowOptions options,
                   std::unique_ptr<UpdateWindow>& window, const UpdateQuestion& ask = {});

}  // namespace velmora
