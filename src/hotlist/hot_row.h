// One entry of a hot list and how the list shows it: rank text or rank mark,
// title colour with the keyword highlight, state badge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Pictures of column 0: 0 "top", 1..3 the digits.
constexpr int kRankMarkCount = 4;
// Badges of column 2: 0 热 "hot", 1 新 "new", 2 荐 "jian_yellow", 3 沸 "fei",
// 4 爆 "boom".
constexpr int kStateTagCount = 5;

constexpr std::uint32_t kRankTextColor = 0xFFFF8E17;
constexpr std::uint32_t kTitleColor = 0xFFBBBBBB;
constexpr std::uint32_t kHighlightColor = 0xFFFF8E17;

struct HotRow {
    int rank = 0;             // 0 is a pinned entry above rank 1
    std::string title;        // program text
    std::optional<int> tag;   // StateTag index 0..4; anything else shows none
    std::string detail;       // hidden column 3 (Baidu descriptions)
    bool has_detail = false;  // only the Baidu source sets column 3
};

// What one appended row shows.
struct RowLook {
    std::string rank_text;         // column 0; empty for ranks 0..3
    std::optional<int> rank_mark;  // RankMark index shown, ranks 0..3 only
    std::string title;             // column 1
    std::uint32_t rank_color = kRankTextColor;
    std::uint32_t title_color = kTitleColor;
    std::optional<int> state_tag;  // StateTag index shown
    std::string detail;            // column 3
};

// The StateTag index of a key text ("hot", "new", "jian_yellow", "fei",
// "boom"), compared exactly; none for any other text.
std::optional<int> state_tag_of_key(std::string_view key);

// The pieces of a keyword text split on "，": empty pieces between two commas
// kept, no trailing empty piece, nothing for the empty text.
std::vector<std::string> keyword_pieces_of(std::string_view keywords);

// The keyword rule: `title` contains the keywords or, when they hold "，",
// one of their pieces; case-sensitive, at character boundaries; the empty
// text is contained in every non-empty title.
bool title_matches_keywords(std::string_view title, std::string_view keywords);

// How `row` is shown. With `keyword_watch`, a title containing the keywords
// (or, when they hold "，", any of their pieces; the empty text is contained
// in every non-empty title) gets the highlight colour; `keyword_pieces`
// receives the pieces of that split, as the list keeps them.
RowLook present_row(const HotRow& row, bool keyword_watch, std::string_view keywords,
                    std::vector<std::string>& keyword_pieces);

}  // namespace velmora
