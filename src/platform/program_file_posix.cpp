#include "platform/program_file.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_io.h"

extern char** environ;

namespace velmora {

std::string program_file_name(const std::string& software_name) {
    (void)software_name;
    return "velmora";
}

namespace {

bool spawn_detached(const std::filesystem::path& program, char** environment) {
    const std::string path = program.string();
    std::string argument0 = path;
    char* arguments[] = {argument0.data(), nullptr};
    // A new session, so the started program outlives this one and its
    // terminal; the child is reaped on a thread of its own.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environment);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return true;
}

// False once `pid` has ended or is a zombie (which holds no socket any more).
bool process_alive(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return true;
    const char state = stat[name_end + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

bool process_is_running(int pid) {
    return pid > 0 && process_alive(static_cast<pid_t>(pid));
}

int current_process_id() {
    return static_cast<int>(::getpid());
}

bool replace_running_program(const std::filesystem::path& new_file,
                             const std::filesystem::path& target) {
    // A running program's file may be renamed over: the process keeps the
    // old one open.
    // Only a file takes the program's place.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(new_file, error)))
        return false;
    if (::chmod(new_file.c_str(), 0755) != 0) return false;
    std::filesystem::rename(new_file, target, error);
    return !error;
}

bool start_detached(const std::filesystem::path& program) {
    return spawn_detached(program, environ);
}

bool start_successor(const std::filesystem::path& program) {
    const std::string prefix = std::string(kPredecessorVariable) + "=";
    std::vector<std::string> owned;
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, prefix.size()) != prefix) owned.emplace_back(*entry);
    owned.push_back(prefix + std::to_string(::getpid()));
    std::vector<char*> environment;
    for (std::string& entry : owned) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return spawn_detached(program, environment.data());
}

void wait_for_predecessor(int limit_ms) {
    const char* text = std::getenv(kPredecessorVariable);
    if (!text) return;
    const std::string_view value(text);
    int pid = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
    // Later programs started from this one are not successors.
    ::unsetenv(kPredecessorVariable);
    if (error != std::errc() || end != value.data() + value.size() || pid <= 1 || pid == ::getpid())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace velmora
