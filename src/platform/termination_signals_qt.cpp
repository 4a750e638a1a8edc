#include "platform/termination_signals_qt.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace velmora {
namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only write to a pipe; the UI thread reads it.
std::atomic<int> pipe_write_end{-1};

void on_signal(int number) {
    const int saved_errno = errno;
    const int fd = pipe_write_end.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipe_write_end.load() >= 0) return;  // another watch is running
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_ = fds[0];
    write_end_ = fds[1];
    pipe_write_end.store(write_end_);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    notifier_ = new QSocketNotifier(read_end_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read_pending);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    pipe_write_end.store(-1);
    ::close(read_end_);
    ::close(write_end_);
}

void TerminationSignals::read_pending() {
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(read_end_, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) emit termination_requested(numbers[i]);
    }
}

}  // namespace velmora
