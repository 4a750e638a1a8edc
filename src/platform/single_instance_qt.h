// One running widget per settings file: the first process holds a name, a
// later one asks it to come forward and ends.
//
// The name is an abstract Unix socket (Linux): the kernel frees it when its
// holder ends however it ends, so no stale file can lock a later start out.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

class QSocketNotifier;

namespace velmora {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // `key` names what may run once (the settings file's path); the user's
    // id is added, so other users are never in the way.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process holds the name, or when the name could not be
    // used at all (then every process runs on its own).
    bool primary() const { return primary_; }

    // From a process that is not primary: asks the holder to bring its
    // window back. True when it confirmed within `timeout_ms`.
    bool ask_primary_to_show(int timeout_ms) const;

    // Without taking the name: asks a process holding `key` to bring its
    // window back. Empty when no process holds it; else whether it confirmed
    // within `timeout_ms`. Needs no application object, so a second launch
    // can end before it touches the window system.
    static std::optional<bool> ask_holder_to_show(const QString& key, int timeout_ms);

  signals:
    // Another launch asked for the window (on the thread owning this).
    void show_requested();

  private:
    void accept_pending();

    std::string address_;  // the abstract name, leading zero byte included
    bool primary_ = true;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmora
