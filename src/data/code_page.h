// Code page conversions in one place: bytes of a named charset to UTF-16 code
// units and back, and the code page 936 <-> UTF-8 conversions the rest of the
// program is built on. ICU does the work on Linux, the system's code pages
// on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Charset names are those of the web and of Windows ("windows-936", "GBK",
// "UTF-8", "UTF-16LE", "big5", "iso-8859-1", ...), compared ignoring case.
bool is_known_charset(std::string_view charset);
// UTF-8 and the UTF-16 and UTF-32 forms, under any of their names.
bool is_unicode_charset(std::string_view charset);

// Bytes to UTF-16 code units and back. Empty when the charset is unknown or
// the conversion fails. Encoding, every character the target cannot hold
// becomes the target's substitute ("?" in code page 936); none is dropped.
std::u16string decode_to_units(std::string_view bytes, std::string_view charset);
std::string encode_from_units(std::u16string_view units, std::string_view charset);

// Code page 936 bytes as UTF-16 units, with the offset of the byte each unit
// came from. False when the conversion fails.
bool gbk_units_with_offsets(std::string_view gbk, std::u16string& units,
                            std::vector<int32_t>& offsets);

// Code page 936 to UTF-8 and back: replies are mostly ASCII, so only the runs
// of other bytes are converted. False (and empty output) when the conversion
// fails. Neither stops at a zero byte.
bool utf8_of_gbk(std::string_view gbk, std::string& utf8);
bool gbk_of_utf8(std::string_view utf8, std::string& gbk);

// UTF-8 to code page 936 exactly as a round through UTF-16 gives it (malformed
// bytes become U+FFFD, each half of a character beyond the BMP a "?"), in
// pieces of bounded size appended to `gbk`: a large reply costs its result and
// no more. False (and `gbk` as it was) when the conversion fails. Does not stop
// at a zero byte.
bool append_gbk_of_utf8_by_units(std::string_view utf8, std::string& gbk);

}  // namespace velmora
