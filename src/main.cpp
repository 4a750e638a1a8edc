#include <QApplication>

#include "launch/start_up_qt.h"
#include "platform/phase_timer.h"

int main(int argc, char** argv) {
    velmora::mark_phase("main");
    QApplication application(argc, argv);
    velmora::mark_phase("application");
    return velmora::run_velmora(velmora::start_options_from_arguments(QApplication::arguments()));
}
