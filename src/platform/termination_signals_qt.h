// SIGINT (Ctrl+C), SIGTERM (a session logging out, kill) and SIGHUP (the
// terminal closing) turned into a Qt signal on the UI thread, so they can end
// the program the way its close button does.
#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace velmora {

class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    // Takes over the three signals until destroyed; only one watch may live
    // at a time (a second one is not active).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool active() const { return notifier_ != nullptr; }

  signals:
    // Once per delivered signal, on the thread that owns the watch.
    void termination_requested(int signal_number);

  private:
    void read_pending();

    QSocketNotifier* notifier_ = nullptr;
    int read_end_ = -1;
    int write_end_ = -1;
    struct sigaction previous_[3];
};

}  // namespace velmora
