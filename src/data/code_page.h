// ICU converters in one place: opening them, running bytes through them, and
// the code page 936 <-> UTF-8 conversions the rest of the program is built on.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The converter ICU knows by `name`; null when the name is empty or unknown.
// Encoding with it, every character the target cannot hold becomes the
// target's substitute ("?" in code page 936); none is dropped.
ConverterPtr open_converter(std::string_view name);

// Bytes to UTF-16 code units and back. Empty when the conversion fails.
std::u16string decode_to_units(std::string_view bytes, UConverter* converter);
std::string encode_from_units(std::u16string_view units, UConverter* converter);

// Code page 936 to UTF-8 and back, with converters kept per thread: replies
// are mostly ASCII, so only the runs of other bytes go through ICU. False (and
// empty output) when the conversion fails. Neither stops at a zero byte.
bool utf8_of_gbk(std::string_view gbk, std::string& utf8);
bool gbk_of_utf8(std::string_view utf8, std::string& gbk);

// UTF-8 to code page 936 exactly as a round through UTF-16 gives it (malformed
// bytes become U+FFFD, each half of a character beyond the BMP a "?"), in
// pieces of bounded size appended to `gbk`: a large reply costs its result and
// no more. False (and `gbk` as it was) when the conversion fails. Does not stop
// at a zero byte.
bool append_gbk_of_utf8_by_units(std::string_view utf8, std::string& gbk);

}  // namespace velmora
