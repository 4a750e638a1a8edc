#include <QApplication>
#include <QStringList>

#include "launch/start_up_qt.h"
#include "platform/display_session.h"
#include "platform/phase_timer.h"
#include "platform/program_file.h"

int main(int argc, char** argv) {
    velmora::mark_phase("main");
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const velmora::StartOptions options = velmora::start_options_from_arguments(arguments);
    // Started by an update: the updating process still holds the widget's
    // name for a moment, and asking it to show would end this launch.
    velmora::wait_for_predecessor(10000);
    // A second launch brings the first back and ends before any window-system
    // work.
    if (velmora::handed_to_running_instance(options)) return 0;
    // Under Wayland the widget runs through XWayland when it can, so it can
    // still dock and stay on top.
    const velmora::DisplayChoice display = velmora::apply_display_choice(argc, argv);
    QApplication application(argc, argv);
    velmora::forget_display_choice(display);
    velmora::mark_phase("application");
    return velmora::run_velmora(options);
}
