// The service's access log: one bounded line per request, and a limit on
// how many lines rejected requests may write, so hostile traffic cannot
// fill the disk of the host's log pipeline.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// `text` with control characters escaped (they would let a client forge
// log lines) and cut to `limit` bytes, marked with "…" when cut.
std::string log_field(std::string_view text, std::size_t limit = 200);

// "2026-12-13T06:30:00Z" for now.
std::string utc_now_text();

// Lets through a burst of `burst` lines, then `per_second` lines a second;
// what it holds back is counted, to be reported in one line later.
class LogRateLimit {
  public:
    using Clock = std::chrono::steady_clock;
    LogRateLimit(double per_second, double burst);

    // True when a line may be written at `now`.
    bool admit(Clock::time_point now);
    // The number of lines held back since the last call, then zero.
    std::size_t take_suppressed();

  private:
    double per_second_;
    double burst_;
    double tokens_;
    Clock::time_point last_{};
    bool started_ = false;
    std::size_t suppressed_ = 0;
};

}  // namespace velmora
