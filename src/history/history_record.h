// One fill as the list history keeps it: which list, when, and its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hot_source.h"
#include "hotlist/source_fill.h"

namespace velmora {

// A moment in the history: milliseconds since 1970-01-01 00:00 UTC.
using HistoryTime = std::int64_t;

constexpr HistoryTime kHistoryMinute = 60 * 1000;
constexpr HistoryTime kHistoryHour = 60 * kHistoryMinute;
constexpr HistoryTime kHistoryDay = 24 * kHistoryHour;

// Longer titles are cut (at a character boundary) before they are kept: a
// real title is a few dozen bytes, a reply may hold megabytes in one.
constexpr std::size_t kMaxHistoryTitleBytes = 1024;

struct HistoryRow {
    int rank = 0;              // 0 is the pinned place above rank 1
    std::string title;         // program text
    std::optional<int> badge;  // StateTag index 0..4
};

struct FillRecord {
    HotSource source = HotSource::none;
    HistoryTime time = 0;
    std::vector<HistoryRow> rows;  // in list order
};

HistoryTime history_now();

// The title as the history keeps it: up to its first zero byte, at most
// kMaxHistoryTitleBytes, never ending inside a double-byte character.
std::string history_title(std::string_view title);

// What the history keeps of a fill shown at `time`. Only a fill that was
// refreshed and holds rows is worth keeping (see should_record_fill).
FillRecord fill_record_of(HotSource source, const SourceFill& fill, HistoryTime time);

// A refreshed fill with rows. A failed request is no fill, and a refreshed
// one without rows is a service's error answer (real lists are never
// empty): kept, it would end every topic's stay.
bool should_record_fill(const SourceFill& fill);

}  // namespace velmora
