// The Range header of a release download, read so that no request can ask
// for more bytes than the file holds: one range, or a few that do not
// overlap and together stay within the file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

struct ByteRange {
    std::uint64_t first = 0;   // offset of the first byte
    std::uint64_t length = 0;  // at least 1
};

enum class RangeAnswer {
    whole,          // no usable Range header: 200 with the whole file
    partial,        // 206 with `ranges` (sorted by offset)
    unsatisfiable,  // 416: nothing of the file, or more than we agree to send
};

struct RangeRequest {
    RangeAnswer answer = RangeAnswer::whole;
    std::vector<ByteRange> ranges;
};

// More ranges than this in one request are refused as a whole.
constexpr std::size_t kMaxRanges = 8;

// `header` is the Range header's value (empty when there is none). A header
// that is not "bytes=" with valid ranges is ignored (the whole file), as
// HTTP allows; ranges starting past the end are dropped, and when none is
// left, or the rest overlap, are too many or add up to more than the file,
// the request is unsatisfiable.
RangeRequest read_range_header(std::string_view header, std::uint64_t file_size);

}  // namespace velmora
