// The references of the start-up benchmark, reporting like
// `velmora --startup-report` once their first paint on the screen is done (a
// paint before the window manager has mapped it draws nothing and would
// flatter the reference), and their resident memory again a second later:
// - bare_window: a bare Qt Widgets window of the widget's size with one label;
// - floor_window (built with VELMORA_FLOOR_WINDOW): the same window showing
//   the text of a file (the first list's titles) after one HTTPS request
//   through libcurl, what no widget showing Chinese lists fetched over TLS
//   with these libraries can undercut.
//     floor_window TITLES_FILE URL CA_FILE
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

#ifdef VELMORA_FLOOR_WINDOW
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <QFile>
#endif

namespace {

long resident_kib() {
    long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
        std::fclose(status);
    }
    return kib;
}

void report_and_quit() {
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::printf("filled_at_ns %lld\nresident_kib %ld\n", now, resident_kib());
    std::fflush(stdout);
    QTimer::singleShot(1000, [] {
        std::printf("settled_resident_kib %ld\n", resident_kib());
        std::fflush(stdout);
        QApplication::quit();
    });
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

#ifdef VELMORA_FLOOR_WINDOW
// One GET of `url`, its body thrown away; false when it failed.
bool fetch_once(const char* url, const char* ca_file) {
    // As the widget sets OpenSSL up: without its error texts.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                         OPENSSL_INIT_LOAD_CONFIG,
                     nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* handle = curl_easy_init();
    if (!handle) return false;
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file);
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    const bool fetched = curl_easy_perform(handle) == CURLE_OK;
    curl_easy_cleanup(handle);
    return fetched;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QString text = QStringLiteral("Velmora");
#ifdef VELMORA_FLOOR_WINDOW
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_window TITLES_FILE URL CA_FILE\n");
        return 2;
    }
    if (!fetch_once(argv[2], argv[3])) {
        std::fprintf(stderr, "floor_window: the request to %s failed\n", argv[2]);
        return 1;
    }
    QFile titles(QString::fromLocal8Bit(argv[1]));
    if (!titles.open(QIODevice::ReadOnly)) return 1;
    text = QString::fromUtf8(titles.readAll());
#endif
    QApplication application(argc, argv);
    BareWindow window;
    window.setFixedSize(308, 542);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    window.show();
    return QApplication::exec();
}
