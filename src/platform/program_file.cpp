#include "platform/program_file.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace velmora {

std::string program_file_name(const std::string& software_name) {
#ifdef _WIN32
    return software_name + ".exe";
#else
    (void)software_name;
    return "velmora";
#endif
}

bool start_detached(const std::filesystem::path& program) {
    const std::string path = program.string();
    std::string argument0 = path;
    char* arguments[] = {argument0.data(), nullptr};
    // A new session, so the started program outlives this one and its
    // terminal; the child is reaped on a thread of its own.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int failed = posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace velmora
