// The trending-list sources under the numbers the settings file stores.
#pragma once

#include <cstddef>
#include <iterator>

namespace velmora {

// `none` (0) before a source is chosen, or when a stored number names none.
enum class HotSource : int { none = 0, weibo = 1, baidu = 2, toutiao = 3, douyin = 4 };

// Every source in tab order. The source table (hotlist/hot_sources) holds one
// row for each, in this order.
inline constexpr HotSource kHotSources[] = {HotSource::weibo, HotSource::baidu, HotSource::toutiao,
                                            HotSource::douyin};
inline constexpr size_t kHotSourceCount = std::size(kHotSources);

// The stored number of a source.
constexpr int source_number(HotSource source) {
    return static_cast<int>(source);
}

// The source a stored number names; none for any other number.
constexpr HotSource source_of_number(int number) {
    for (HotSource source : kHotSources)
        if (source_number(source) == number) return source;
    return HotSource::none;
}

}  // namespace velmora
