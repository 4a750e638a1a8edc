#include "platform/single_instance_qt.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velmora {
namespace {

constexpr char kRequest = 'S';
constexpr char kConfirmation = 'K';

// Fills `address` with the abstract name; its length for bind and connect.
socklen_t fill_address(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & events);
}

std::string address_of(const QString& key) {
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return std::string(1, '\0') + "velmora-" + std::to_string(::getuid()) + "-" +
           digest.toStdString();
}

// Empty when nobody listens at `name`.
std::optional<bool> ask_to_show(const std::string& name, int timeout_ms) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address;
    const socklen_t length = fill_address(name, address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const char request = kRequest;
    char answer = 0;
    const bool confirmed = ::send(fd, &request, 1, MSG_NOSIGNAL) == 1 &&
                           wait_for(fd, POLLIN, timeout_ms) && ::recv(fd, &answer, 1, 0) == 1 &&
                           answer == kConfirmation;
    ::close(fd);
    return confirmed;
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    address_ = address_of(key);

    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return;
    sockaddr_un address;
    const socklen_t length = fill_address(address_, address);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        primary_ = errno != EADDRINUSE;
        ::close(listener_);
        listener_ = -1;
        return;
    }
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::accept_pending);
}

SingleInstance::~SingleInstance() {
    if (listener_ >= 0) ::close(listener_);
}

void SingleInstance::accept_pending() {
    for (;;) {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) return;
        // Anyone of this user may knock; the only thing asked is to show.
        const char confirmation = kConfirmation;
        [[maybe_unused]] const ssize_t sent = ::send(peer, &confirmation, 1, MSG_NOSIGNAL);
        ::close(peer);
        emit show_requested();
    }
}

bool SingleInstance::ask_primary_to_show(int timeout_ms) const {
    return ask_to_show(address_, timeout_ms).value_or(false);
}

std::optional<bool> SingleInstance::ask_holder_to_show(const QString& key, int timeout_ms) {
    return ask_to_show(address_of(key), timeout_ms);
}

}  // namespace velmora
