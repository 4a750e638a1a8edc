#include "hotlist/hot_row.h"

#include <array>

#include "data/program_text.h"

namespace velmora {
namespace {

const std::string& keyword_separator() {
    return VELMORA_GBK("，");
}

// Case-sensitive and only at character boundaries; the empty needle is
// contained in every non-empty title.
bool title_contains(std::string_view title, std::string_view needle) {
    if (needle.empty()) return !title.empty();
    return find_text(title, needle) != -1;
}

}  // namespace

std::optional<int> state_tag_of_key(std::string_view key) {
    static constexpr std::array<std::string_view, kStateTagCount> kKeys = {
        "hot", "new", "jian_yellow", "fei", "boom"};
    for (int i = 0; i < kStateTagCount; ++i) {
        if (key == kKeys[static_cast<size_t>(i)]) return i;
    }
    return std::nullopt;
}

std::vector<std::string> keyword_pieces_of(std::string_view keywords) {
    return split_text(keywords, keyword_separator());
}

bool title_matches_keywords(std::string_view title, std::string_view keywords) {
    if (find_text(keywords, keyword_separator()) == -1) return title_contains(title, keywords);
    for (const std::string& piece : keyword_pieces_of(keywords)) {
        if (title_contains(title, piece)) return true;
    }
    return false;
}

RowLook present_row(const HotRow& row, bool keyword_watch, std::string_view keywords,
                    std::vector<std::string>& keyword_pieces) {
    RowLook look;
    const bool marked = row.rank >= 0 && row.rank < kRankMarkCount;
    if (marked) {
        look.rank_mark = row.rank;
    } else {
        look.rank_text = std::to_string(row.rank);
    }
    look.title = row.title;
    if (row.has_detail) look.detail = row.detail;

    if (keyword_watch) {
        // The pieces are only rebuilt when a split happens; without a
        // separator the list keeps those of the last split.
        if (find_text(keywords, keyword_separator()) != -1)
            keyword_pieces = keyword_pieces_of(keywords);
        if (title_matches_keywords(row.title, keywords)) look.title_color = kHighlightColor;
    }

    if (row.tag && *row.tag >= 0 && *row.tag < kStateTagCount) look.state_tag = *row.tag;
    return look;
}

}  // namespace velmora
