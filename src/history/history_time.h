// Times as people type and read them on the command line: ISO 8601 dates and
// times, or a span back from now ("90m", "2h", "3d").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/history_record.h"

namespace velmora {

// The moment `text` names, or nothing when it names none:
//   "45s", "90m", "2h", "3d", "1w"  that long before `now`;
//   "2026-12-01"                    local midnight of that day;
//   "2026-12-01T08:30", "2026-12-01 08:30:15"  local time;
//   either of those ending in "Z", "+08:00", "+0800" or "-05"  that offset from UTC.
std::optional<HistoryTime> parse_history_time(std::string_view text, HistoryTime now);

// "2026-12-01T08:30:15+08:00": local time with its offset, to the second.
std::string history_time_text(HistoryTime time);

// "1h 05m", "12m 30s", "45s", "3d 4h": a length of time, in its two largest units.
std::string history_span_text(HistoryTime span);

}  // namespace velmora
