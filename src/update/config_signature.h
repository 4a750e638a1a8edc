// The time stamp and the signature of the remote-configuration request.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kSignatureSalt = "&pqowieurytnbvcx&";
inline constexpr std::string_view kSignatureKey = "mgh2tuzx7bq9ln";

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The clock make_time_stamp reads; an empty one restores the system clock.
// Tests set a fixed time; the request code never does.
void set_time_stamp_clock(WallClock clock);

// Whole seconds from the local time "1970-01-01 08:00:00" to `now` read as
// local time, then its milliseconds as three digits: 13 digits for present
// dates (on a machine at UTC+8 the seconds are Unix time). "0" seconds for a
// moment before that epoch.
std::string time_stamp_at(std::chrono::system_clock::time_point now);
// time_stamp_at the clock's current time.
std::string make_time_stamp();

// Base64 of AES-CBC (key text plus two zero bytes, zero vector, PKCS #7) over
// the salt and `time_stamp`: 44 characters for a 13-digit stamp; empty when
// the cipher fails.
std::string signature_for(std::string_view time_stamp);
// signature_for a fresh time stamp.
std::string make_signature();

}  // namespace velmora
