// From process start to the running main window.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora {

struct StartOptions {
    // The settings file and endpoints.ini are read from their usual places
    // unless given here.
    QString settings_file;
    QString endpoints_file;
    // Saves a picture of the window to this file once the first list is
    // filled, then quits (the README's screenshot); of the update window,
    // when a newer version opens it instead, once its labels are filled.
    QString screenshot_file;
    // Prints the wall-clock time (ns since the epoch) and the resident memory
    // once the first list is filled and painted, the resident memory again a
    // second later, then quits (the start-up benchmark).
    bool startup_report = false;
    // Moves the window here after it is shown (the benchmark of a window
    // docked at an edge).
    std::optional<QPoint> position;
};

// Reads "--settings FILE", "--endpoints FILE", "--screenshot FILE",
// "--startup-report", "--position X,Y".
StartOptions start_options_from_arguments(const QStringList& arguments);

// True when another process runs the widget with the same settings file:
// it has been asked to bring its window back, and this launch is to end
// (exit code 0). Called before the application object exists, so a second
// launch costs no window-system work.
bool handed_to_running_instance(const StartOptions& options);

// Creates the application state, asks the maker's configuration service,
// opens the main window and runs the event loop; the process's exit code.
// When the service cannot be reached or its reply does not parse, it shows
// the failure message and returns 0 before any window opens.
int run_velmora(const StartOptions& options);

// From now on, an address the desktop cannot open (no browser found) is
// told with a short tip at the pointer; run_velmora does this for its run.
// `on` false stops it.
void tell_when_no_browser_opens(bool on);
inline const QString kNoBrowserTip = QStringLiteral("未找到可用的浏览器，无法打开网页");

// How start-up shows its failure message; returns when the message is closed.
using StartUpMessage = std::function<void(const QString& text, const QString& caption)>;
// Replaces it (tests); an empty function restores the real message box. The
// previous one is returned.
StartUpMessage set_start_up_message(StartUpMessage show);

}  // namespace velmora
