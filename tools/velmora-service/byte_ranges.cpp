#include "byte_ranges.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velmora {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Decimal digits only; nothing when empty. A number beyond 64 bits reads
// as the largest one: it lies past the end of any file all the same.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

}  // namespace

RangeRequest read_range_header(std::string_view header, std::uint64_t file_size) {
    RangeRequest request;
    header = trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() <= kUnit.size() || header.substr(0, kUnit.size()) != kUnit) return request;
    header.remove_prefix(kUnit.size());

    std::vector<ByteRange> ranges;
    std::size_t listed = 0;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view item = trimmed(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        if (item.empty()) continue;  // "a, , b" is allowed by the grammar
        // Counting the ranges as they come keeps the cost of a hostile list linear
        // and stops it before any sorting.
        if (++listed > kMaxRanges) {
            request.answer = RangeAnswer::unsatisfiable;
            return request;
        }
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) return RangeRequest{};
        const std::string_view first_text = trimmed(item.substr(0, dash));
        const std::string_view last_text = trimmed(item.substr(dash + 1));
        if (first_text.empty()) {
            // A suffix: the last N bytes.
            const auto suffix = read_number(last_text);
            if (!suffix) return RangeRequest{};
            if (*suffix == 0 || file_size == 0) continue;
            const std::uint64_t length = std::min(*suffix, file_size);
            ranges.push_back({file_size - length, length});
            continue;
        }
        const auto first = read_number(first_text);
        if (!first) return RangeRequest{};
        std::uint64_t last = file_size == 0 ? 0 : file_size - 1;
        if (!last_text.empty()) {
            const auto stated = read_number(last_text);
            if (!stated || *stated < *first) return RangeRequest{};
            last = std::min(last, *stated);
        }
        if (*first >= file_size) continue;  // starts past the end
        ranges.push_back({*first, last - *first + 1});
    }
    if (listed == 0) return request;
    if (ranges.empty()) {
        request.answer = RangeAnswer::unsatisfiable;
        return request;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].first < ranges[i - 1].first + ranges[i - 1].length) {
            request.answer = RangeAnswer::unsatisfiable;
            return request;
        }
        total += ranges[i].length;
    }
    if (total > file_size) {
        request.answer = RangeAnswer::unsatisfiable;
        return request;
    }
    request.answer = RangeAnswer::partial;
    request.ranges = std::move(ranges);
    return request;
}

}  // namespace velmora
