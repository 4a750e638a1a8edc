// Topics and fills the history suites record: a few titles (program text)
// and a list's rows given as (title, rank).
#pragma once

#include <string>
#include <vector>

#include "data/program_text.h"
#include "history/history_record.h"

namespace velmora::testing {

namespace topics {
inline const std::string& A() {
    return VELMORA_GBK("苹果发布会");
}
inline const std::string& B() {
    return VELMORA_GBK("天气预报");
}
inline const std::string& C() {
    return VELMORA_GBK("华为新机");
}
inline const std::string& D() {
    return VELMORA_GBK("春节假期");
}
}  // namespace topics

struct Shown {
    const std::string& title;
    int rank;
};

inline FillRecord fill_of(HotSource source, HistoryTime time, const std::vector<Shown>& rows) {
    FillRecord fill{source, time, {}};
    for (const Shown& row : rows) fill.rows.push_back({row.rank, row.title, std::nullopt});
    return fill;
}

}  // namespace velmora::testing
