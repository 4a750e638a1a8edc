#include "platform/shell_open.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "data/program_text.h"

extern char** environ;

namespace velmora {
namespace {

std::mutex& opener_mutex() {
    static std::mutex mutex;
    return mutex;
}

AddressOpener& installed_opener() {
    static AddressOpener opener;
    return opener;
}

OpenFailureSink& failure_sink() {
    static OpenFailureSink sink;
    return sink;
}

void report_failure(const std::string& utf8_address) {
    OpenFailureSink sink;
    {
        std::lock_guard<std::mutex> lock(opener_mutex());
        sink = failure_sink();
    }
    if (sink) sink(utf8_address);
}

// Starts xdg-open without a shell, so the address reaches it as one argument
// whatever it contains. The browser may outlive xdg-open or the other way
// round; either way nobody waits for it here, and a detached thread reaps
// xdg-open so no zombie is left.
void open_with_xdg_open(const std::string& utf8_address) {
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
        report_failure(utf8_address);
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
                report_failure(utf8_address);
        }).detach();
    } catch (...) {
        // No thread for the reaper: collect the child if it is already done;
        // otherwise it stays a zombie until the process ends.
        int status = 0;
        ::waitpid(child, &status, WNOHANG);
    }
}

}  // namespace

void set_address_opener(AddressOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex());
    installed_opener() = std::move(opener);
}

void set_open_failure_sink(OpenFailureSink sink) {
    std::lock_guard<std::mutex> lock(opener_mutex());
    failure_sink() = std::move(sink);
}

void open_with_default_handler(std::string_view address) {
    const std::string utf8 = utf8_from_gbk(address);
    if (utf8.empty()) return;
    // Never a web page, and xdg-open would read it as an option.
    if (utf8.front() == '-') return;

    AddressOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mutex());
        opener = installed_opener();
    }
    // Called outside the lock so an opener may itself open or install one.
    if (opener) {
        opener(utf8);
    } else {
        open_with_xdg_open(utf8);
    }
}

}  // namespace velmora
