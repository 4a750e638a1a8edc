// The reference for the start-up benchmark: a bare Qt Widgets window of the
// widget's size with one label, reporting like `velmora --startup-report`
// once its first paint on the screen is done (a paint before the window
// manager has mapped it draws nothing and would flatter the reference).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {

void report_and_quit() {
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
        std::fclose(status);
    }
    std::printf("filled_at_ns %lld\nresident_kib %ld\n", now, kib);
    std::fflush(stdout);
    QApplication::quit();
}

class BareWindow : public QWidget {
  protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (reported_ || !windowHandle() || !windowHandle()->isExposed()) return;
        reported_ = true;
        // Once this paint has reached the window.
        QTimer::singleShot(0, this, report_and_quit);
    }

  private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(308, 542);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Velmora")));
    window.show();
    return QApplication::exec();
}
