// The few socket calls the raw loopback server makes, the same on POSIX and
// on Winsock (the Windows suites run it inside their own process).
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velmora::testing {

// A socket, or -1. Winsock's SOCKET is an unsigned handle whose invalid
// value is all ones, which reads as -1 here too.
using Socket = std::intptr_t;

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif
inline NativeSocket native(Socket s) {
    return static_cast<NativeSocket>(s);
}

inline bool start_sockets() {
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

inline void close_socket(Socket s) {
#ifdef _WIN32
    ::closesocket(native(s));
#else
    ::close(native(s));
#endif
}

inline Socket accept_client(Socket listener) {
    const NativeSocket client = ::accept(native(listener), nullptr, nullptr);
    return static_cast<Socket>(client);
}

inline bool socket_readable(Socket s, int timeout_ms) {
#ifdef _WIN32
    WSAPOLLFD entry{native(s), POLLRDNORM, 0};
    return ::WSAPoll(&entry, 1, timeout_ms) > 0;
#else
    pollfd entry{native(s), POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) > 0;
#endif
}

// Bytes received, 0 at the peer's end, below 0 on failure.
inline long receive_some(Socket s, char* buffer, std::size_t size, bool peek = false) {
#ifdef _WIN32
    return ::recv(native(s), buffer, static_cast<int>(size), peek ? MSG_PEEK : 0);
#else
    return static_cast<long>(::recv(native(s), buffer, size, peek ? MSG_PEEK : 0));
#endif
}

inline long send_some(Socket s, const char* bytes, std::size_t size) {
#ifdef _WIN32
    return ::send(native(s), bytes, static_cast<int>(size), 0);
#else
    return static_cast<long>(::send(native(s), bytes, size, MSG_NOSIGNAL));
#endif
}

// Listens on 127.0.0.1 at a free port; -1 when it cannot.
inline Socket listen_on_loopback(int& port) {
    if (!start_sockets()) return -1;
    const Socket listener = static_cast<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener == -1) return -1;
    const NativeSocket raw = native(listener);
    int yes = 1;
    ::setsockopt(raw, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(raw, 16) != 0 ||
        ::getsockname(raw, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// A connection to 127.0.0.1:`port`; -1 when it cannot be made.
inline Socket connect_to_loopback(int port) {
    if (!start_sockets()) return -1;
    const Socket s = static_cast<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
    if (s == -1) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(native(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close_socket(s);
        return -1;
    }
    return s;
}

}  // namespace velmora::testing
