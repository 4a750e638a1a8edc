// The load and attack client of bench/service_load.sh, speaking raw HTTP/1.1
// on loopback so that it measures the server, not a client library.
//
//   service_load_client load PORT TARGET CLIENTS REQUESTS keep-alive|close
//                       [--slow N] [--silent N] [--pace MS]
//     CLIENTS threads send REQUESTS GET TARGET requests in all; prints
//     requests, errors, requests/s and latency percentiles. --slow and
//     --silent keep N connections each trickling header bytes (one a
//     second) or sending nothing, from other loopback addresses, reconnecting
//     when closed; --pace waits between a client's requests.
//   service_load_client flood PORT headers|chunked|ranges MIB
//     one hostile request; prints the reply's status (0: none).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_from(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    const timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads one reply (Content-Length framed, or to the end of the stream);
// its status, 0 when none came whole.
int read_reply(int fd, std::string& buffer) {
    buffer.clear();
    char chunk[16384];
    std::size_t header_end = std::string::npos;
    std::size_t need = std::string::npos;
    for (;;) {
        if (header_end == std::string::npos) {
            header_end = buffer.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                const std::size_t length = buffer.find("Content-Length: ");
                if (length != std::string::npos && length < header_end)
                    need =
                        header_end + 4 + std::strtoull(buffer.c_str() + length + 16, nullptr, 10);
            }
        }
        if (need != std::string::npos && buffer.size() >= need) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (need == std::string::npos && header_end != std::string::npos) break;
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return buffer.rfind("HTTP/1.", 0) == 0 ? std::atoi(buffer.c_str() + 9) : 0;
}

std::atomic<bool> attacking{true};

// One trickling or silent attacker, reconnecting whenever it is closed.
void attacker(std::string source, int port, bool trickle) {
    const std::string head = "GET /renew HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    while (attacking) {
        const int fd = connect_from(source, port);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        for (std::size_t i = 0; attacking; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(trickle ? 1000 : 200));
            if (trickle) {
                const char byte = i < head.size() ? head[i] : 'a';
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
            }
            char probe;
            const ssize_t n = ::recv(fd, &probe, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
        ::close(fd);
    }
}

int load(int argc, char** argv) {
    if (argc < 7) return 2;
    const int port = std::atoi(argv[2]);
    const std::string target = argv[3];
    const int clients = std::atoi(argv[4]);
    const int requests = std::atoi(argv[5]);
    const bool keep_alive = std::strcmp(argv[6], "keep-alive") == 0;
    int slow = 0;
    int silent = 0;
    int pace_ms = 0;
    for (int i = 7; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--slow") == 0) slow = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--silent") == 0) silent = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--pace") == 0) pace_ms = std::atoi(argv[i + 1]);
    }
    std::vector<std::thread> attackers;
    // Eight connections per address, as from many hosts.
    for (int i = 0; i < slow; ++i)
        attackers.emplace_back(attacker, "127.0.1." + std::to_string(1 + i / 8), port, true);
    for (int i = 0; i < silent; ++i)
        attackers.emplace_back(attacker, "127.0.2." + std::to_string(1 + i / 8), port, false);
    if (slow + silent > 0) std::this_thread::sleep_for(std::chrono::seconds(3));

    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> errors{0};
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const int mine = requests / clients + (c < requests % clients ? 1 : 0);
            std::string buffer;
            int fd = -1;
            for (int i = 0; i < mine; ++i) {
                if (pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
                const auto start = Clock::now();
                // Each client from an address of its own, as from its own host.
                if (fd < 0) fd = connect_from("127.0.3." + std::to_string(1 + c % 250), port);
                const int status = fd >= 0 && send_all(fd, request) ? read_reply(fd, buffer) : 0;
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (status != 200) ++errors;
                if (!keep_alive || status != 200) {
                    if (fd >= 0) ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) ::close(fd);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    attacking = false;
    for (std::thread& thread : attackers) thread.join();
    std::vector<double> all;
    for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    auto at = [&all](double share) {
        return all.empty()
                   ? 0.0
                   : all[std::min(all.size() - 1, static_cast<std::size_t>(share * all.size()))];
    };
    std::printf(
        "requests %zu errors %d seconds %.2f rps %.0f p50_ms %.2f p99_ms %.2f max_ms %.2f\n",
        all.size(), errors.load(), seconds, all.size() / seconds, at(0.5), at(0.99),
        all.empty() ? 0.0 : all.back());
    return 0;
}

int flood(int argc, char** argv) {
    if (argc < 5) return 2;
    const int port = std::atoi(argv[2]);
    const std::string kind = argv[3];
    const std::size_t bytes = std::strtoull(argv[4], nullptr, 10) << 20;
    const int fd = connect_from("127.0.0.5", port);
    if (fd < 0) return 1;
    bool sending = true;
    if (kind == "headers") {
        std::string lines;
        for (int i = 0; i < 8192; ++i) lines += "X-A: b\r\n";
        sending = send_all(fd, "GET /renew HTTP/1.1\r\nHost: x\r\n");
        for (std::size_t sent = 0; sending && sent < bytes; sent += lines.size())
            sending = send_all(fd, lines);
        if (sending) send_all(fd, "\r\n");
    } else if (kind == "chunked") {
        const std::string chunk = "100000\r\n" + std::string(1 << 20, 'c') + "\r\n";
        sending =
            send_all(fd, "POST /velmora HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (std::size_t sent = 0; sending && sent < bytes; sent += 1 << 20)
            sending = send_all(fd, chunk);
        if (sending) send_all(fd, "0\r\n\r\n");
    } else {
        std::string ranges = "bytes=0-";
        for (int i = 1; i < 700; ++i) ranges += ",0-";
        send_all(fd, "GET /velmora HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + ranges +
                         "\r\n\r\n");
    }
    std::string reply;
    const int status = read_reply(fd, reply);
    ::close(fd);
    std::printf("status %d reply_bytes %zu\n", status, reply.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0) return load(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "flood") == 0) return flood(argc, argv);
    std::fprintf(stderr, "usage: service_load_client load|flood ...\n");
    return 2;
}
