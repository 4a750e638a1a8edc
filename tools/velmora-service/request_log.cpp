/*
 * Makes client-supplied text fit for a log line by escaping control bytes and bounding its length,
 * stamps lines with the current UTC time, and limits how many lines may be written. LogRateLimit
 * is a token bucket: admit refills tokens for the time elapsed, caps them at the burst, spends one
 * for each admitted line, and counts each refusal so that take_suppressed can report them all in
 * one line.
 */
#include "request_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velmora {

std::string log_field(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) {
            out += "…";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string utc_now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

LogRateLimit::LogRateLimit(double per_second, double burst)
    : per_second_(per_second), burst_(burst), tokens_(burst) {}

bool LogRateLimit::admit(Clock::time_point now) {
    // On the first call there is no earlier time to refill from, so the bucket starts full at
    // burst.
    if (started_) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        // With per_second 2 and burst 5, an empty bucket after 1.5 s holds 3 tokens; after 10 s it
        // holds 5, not 20.
        if (seconds > 0) tokens_ = std::min(burst_, tokens_ + seconds * per_second_);
    }
    started_ = true;
    last_ = now;
    if (tokens_ >= 1) {
        tokens_ -= 1;
        return true;
    }
    ++suppressed_;
    return false;
}

std::size_t LogRateLimit::take_suppressed() {
    const std::size_t count = suppressed_;
    suppressed_ = 0;
    return count;
}

}  // namespace velmora
