#include "platform/phase_timer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velmora {
namespace {

// VmRSS and its anonymous and file-backed parts, in KiB.
struct Resident {
    long total = 0, anon = 0, file = 0;
};

Resident resident() {
    Resident kib;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return kib;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmRSS: %ld kB", &kib.total);
        std::sscanf(line, "RssAnon: %ld kB", &kib.anon);
        std::sscanf(line, "RssFile: %ld kB", &kib.file);
    }
    std::fclose(status);
    return kib;
}

}  // namespace

void mark_phase(const char* name) {
    static const bool enabled = std::getenv("VELMORA_PHASES") != nullptr;
    if (!enabled) return;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const Resident kib = resident();
    std::fprintf(stderr, "phase %s %lld %ld %ld %ld\n", name, ns, kib.total, kib.anon, kib.file);
}

}  // namespace velmora
