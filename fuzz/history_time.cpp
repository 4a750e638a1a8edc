// The TIME text of `velmora-cli history --since` (ISO dates and times, spans
// back from now): any text, at any moment.
#include "history/history_time.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(velmora::HistoryTime)) return 0;
    velmora::HistoryTime now = 0;
    std::memcpy(&now, data, sizeof now);
    // A moment of the clock: up to some thousands of years after 1970.
    now &= (velmora::HistoryTime{1} << 47) - 1;
    const auto text = velmora::fuzz::whole(data + sizeof now, size - sizeof now);
    if (const auto time = velmora::parse_history_time(text, now)) {
        velmora::history_time_text(*time);
        velmora::HistoryTime span = 0;
        if (!__builtin_sub_overflow(now, *time, &span)) velmora::history_span_text(span);
    }
    return 0;
}
