/*
 * Turns a fill shown on screen into what the list history keeps: the current time in milliseconds,
 * each title cut to history size at a character boundary, and each tag kept as a badge only when
 * it is in range.
 */
#include "history/history_record.h"

#include <chrono>

#include "data/program_text.h"

namespace velmora {

HistoryTime history_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string history_title(std::string_view title) {
    // Everything from the first zero byte on is dropped before the length is checked.
    const std::string_view text = title.substr(0, title.find('\0'));
    if (text.size() <= kMaxHistoryTitleBytes) return std::string(text);
    size_t end = 0;
    // Whole characters are added while they fit: a two-byte character starting at byte 1023 would
    // end at 1025, so the kept title stops at 1023 bytes.
    while (end < text.size()) {
        const size_t next = end + gbk_char_length(text, end);
        if (next > kMaxHistoryTitleBytes) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

FillRecord fill_record_of(HotSource source, const SourceFill& fill, HistoryTime time) {
    FillRecord record;
    record.source = source;
    record.time = time;
    record.rows.reserve(fill.rows.size());
    for (const HotRow& row : fill.rows) {
        HistoryRow kept;
        kept.rank = row.rank;
        kept.title = history_title(row.title);
        // A tag outside 0 to kStateTagCount - 1 leaves the badge empty.
        if (row.tag && *row.tag >= 0 && *row.tag < kStateTagCount) kept.badge = row.tag;
        record.rows.push_back(std::move(kept));
    }
    return record;
}

bool should_record_fill(const SourceFill& fill) {
    return fill.refreshed && !fill.rows.empty();
}

}  // namespace velmora
