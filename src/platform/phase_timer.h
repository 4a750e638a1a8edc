// Start-up phases on stderr, for profiling: with VELMORA_PHASES set in the
// environment, every mark prints "phase NAME NS KIB ANON FILE" (wall-clock
// nanoseconds since the epoch, so a script can subtract its launch time,
// and the resident memory then: all, anonymous, file-backed). Without it a
// mark costs one test.
#pragma once

namespace velmora {

void mark_phase(const char* name);

}  // namespace velmora
