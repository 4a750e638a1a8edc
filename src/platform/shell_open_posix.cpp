#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/system_opener.h"

extern char** environ;

namespace velmora {

// Starts xdg-open without a shell, so the address reaches it as one argument
// whatever it contains. The browser may outlive xdg-open or the other way
// round; either way nobody waits for it here, and a detached thread reaps
// xdg-open so no zombie is left.
void open_with_system_handler(const std::string& utf8_address) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return;
    // The caller's blocked signals are no business of the started program.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::string program = "xdg-open";
    std::string argument = utf8_address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {  // xdg-open missing or not startable
        report_open_failure(utf8_address);
        return;
    }

    try {
        // xdg-open ends with a failure code when it found nothing to open
        // the address with (3: no browser or tool, 4: the action failed).
        std::thread([child, utf8_address] {
            int status = 0;
            pid_t waited = 0;
            while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
            }
            if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) != 0)
                report_open_failure(utf8_address);
        }).detach();
    } catch (...) {
        // No thread for the reaper: collect the child if it is already done;
        // otherwise it stays a zombie until the process ends.
        int status = 0;
        ::waitpid(child, &status, WNOHANG);
    }
}

}  // namespace velmora
