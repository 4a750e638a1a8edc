#include "alerts/keyword_alerts.h"

#include <algorithm>
#include <utility>

#include "data/program_text.h"
#include "hotlist/hot_row.h"
#include "net/http_transport.h"
#include "platform/shell_open.h"

namespace velmora {
namespace {

// A notification shows a line or two; a longer title is a broken or hostile
// reply, not something to pass on whole.
constexpr size_t kMaxSummaryChars = 160;

size_t index_of(HotSource source) {
    for (size_t i = 0; i < kHotSourceCount; ++i)
        if (kHotSources[i] == source) return i;
    return kHotSourceCount;
}

}  // namespace

bool keyword_matches(std::string_view title, std::string_view keywords) {
    HotRow row;
    row.title = std::string(title);
    std::vector<std::string> pieces;
    return present_row(row, true, keywords, pieces).title_color == kHighlightColor;
}

KeywordAlertTracker::SourceState* KeywordAlertTracker::state_of(HotSource source) {
    const size_t index = index_of(source);
    return index < sources_.size() ? &sources_[index] : nullptr;
}

bool KeywordAlertTracker::looked_at(HotSource source) const {
    const size_t index = index_of(source);
    return index < sources_.size() && sources_[index].looked;
}

void KeywordAlertTracker::reset() {
    for (SourceState& state : sources_) state = SourceState();
}

std::vector<KeywordAlert> KeywordAlertTracker::take_fill(HotSource source, const SourceFill& fill,
                                                         std::string_view keywords) {
    std::vector<KeywordAlert> alerts;
    SourceState* state = state_of(source);
    if (!state || fill.rows.empty()) return alerts;
    if (keywords != keywords_) {
        reset();
        keywords_ = std::string(keywords);
    }
    const bool report = state->looked || alert_on_first_look_;
    std::unordered_set<std::string> present;
    for (size_t i = 0; i < fill.rows.size(); ++i) {
        const HotRow& row = fill.rows[i];
        if (!keyword_matches(row.title, keywords)) continue;
        // A title twice on one list is one topic.
        if (!present.insert(row.title).second) continue;
        if (!report || state->settled.count(row.title)) continue;
        KeywordAlert alert;
        alert.source = source;
        alert.rank = row.rank;
        alert.title = row.title;
        alert.row.title = row.title;
        if (i < fill.douyin_links.size()) alert.row.links = fill.douyin_links[i];
        alerts.push_back(std::move(alert));
    }
    // Topics that left the list are forgotten, so they alert again on return.
    state->settled = std::move(present);
    state->looked = true;
    return alerts;
}

std::string alert_rank_text(int rank) {
    return rank == 0 ? std::string("置顶") : "第" + std::to_string(rank) + "名";
}

std::string alert_summary(const KeywordAlert& alert) {
    const std::string utf8 = utf8_from_gbk(alert.title);
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        size_t length = 1;
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        length = std::min(length, utf8.size() - i);
        if (chars == kMaxSummaryChars) {
            out += "…";
            break;
        }
        // Line breaks and other control characters (C0, DEL, C1) become
        // spaces: a title is one line.
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1)
            out += ' ';
        else
            out.append(utf8, i, length);
        i += length;
        ++chars;
    }
    return out;
}

std::string alert_body(const KeywordAlert& alert) {
    const HotSourceRules* rules = hot_source_rules(alert.source);
    const std::string source = rules ? std::string(rules->tab_text) : std::string();
    return source + " · " + alert_rank_text(alert.rank);
}

void open_alert_entry(const KeywordAlert& alert, const Endpoints& endpoints,
                      const CancelFlag& cancel) {
    const HotSourceRules* rules = hot_source_rules(alert.source);
    if (!rules) return;
    if (!rules->row_address_waits) {
        open_with_default_handler(rules->row_address(endpoints, alert.row));
        return;
    }
    const CancelFlag flag = cancel ? cancel : make_cancel_flag();
    run_on_worker(
        [rules, endpoints, row = alert.row, cancel = flag] {
            const TransportAbortScope abort(*cancel);
            const std::string address = rules->row_address(endpoints, row);
            if (!cancel->load()) open_with_default_handler(address);
        },
        flag);
}

}  // namespace velmora
