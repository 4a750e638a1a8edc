#include <QApplication>

#include "launch/start_up_qt.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return velmora::run_velmora(velmora::start_options_from_arguments(QApplication::arguments()));
}
