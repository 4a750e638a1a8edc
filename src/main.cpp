#include <QApplication>
#include <QStringList>

#include "launch/start_up_qt.h"
#include "platform/phase_timer.h"

int main(int argc, char** argv) {
    velmora::mark_phase("main");
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const velmora::StartOptions options = velmora::start_options_from_arguments(arguments);
    // A second launch brings the first back and ends before any window-system
    // work.
    if (velmora::handed_to_running_instance(options)) return 0;
    QApplication application(argc, argv);
    velmora::mark_phase("application");
    return velmora::run_velmora(options);
}
