/*
 * Builds the time stamp and signature of the remote-configuration request. make_signature reads
 * the clock, which is an override set under a mutex or else the system clock, and time_stamp_at
 * turns that reading into digits. signature_for then encrypts the salt followed by the stamp with
 * encrypt_bytes and base64-encodes the cipher text.
 */
#include "update/config_signature.h"

#include <ctime>
#include <mutex>

#include "net/encodings.h"
#include "platform/local_time.h"
#include "update/cipher_routine.h"

namespace velmora {
namespace {

std::mutex clock_mutex;
// A function-local static, so the slot is built on first use; every read and write of it holds
// clock_mutex.
WallClock& clock_slot() {
    static WallClock clock;
    return clock;
}

std::chrono::system_clock::time_point read_clock() {
    std::lock_guard lock(clock_mutex);
    const WallClock& clock = clock_slot();
    // An empty WallClock means no override is set.
    return clock ? clock() : std::chrono::system_clock::now();
}

// The epoch "1970-01-01 08:00:00" as a local wall-clock reading: eight hours
// of local seconds after the Unix epoch's wall-clock reading.
constexpr long long kEpochLocalSeconds = 8 * 3600;

}  // namespace

void set_time_stamp_clock(WallClock clock) {
    std::lock_guard lock(clock_mutex);
    clock_slot() = std::move(clock);
}

std::string time_stamp_at(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(now.time_since_epoch());
    // Division truncates toward zero, so a moment 1.5 s before the Unix epoch gives -1 s and -500
    // ms; the fix-up below turns that into -2 s and 500 ms.
    long long unix_seconds = since_epoch.count() / 1000;
    long long millis = since_epoch.count() % 1000;
    if (millis < 0) {
        millis += 1000;
        unix_seconds -= 1;
    }
    // The local wall clock as seconds counted like Unix time.
    const std::time_t as_time_t = static_cast<std::time_t>(unix_seconds);
    const long long offset = local_offset_seconds(as_time_t);
    // For example, on a machine at UTC+8 the offset cancels the constant, leaving plain Unix
    // seconds.
    long long seconds = unix_seconds + offset - kEpochLocalSeconds;
    if (seconds < 0) seconds = 0;
    std::string stamp = std::to_string(seconds);
    const std::string ms = std::to_string(millis);
    // Pads the milliseconds to three digits: 7 ms becomes "007".
    stamp.append(3 - ms.size(), '0').append(ms);
    return stamp;
}

std::string make_time_stamp() {
    return time_stamp_at(read_clock());
}

std::string signature_for(std::string_view time_stamp) {
    std::string plain(kSignatureSalt);
    plain.append(time_stamp);
    const std::string cipher_text = encrypt_bytes(plain, kSignatureKey, "AES-CBC");
    return cipher_text.empty() ? std::string() : encode_base64(cipher_text);
}

std::string make_signature() {
    return signature_for(make_time_stamp());
}

}  // namespace velmora
