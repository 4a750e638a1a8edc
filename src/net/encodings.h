// Conversions between program text (GBK, code page 936) and the encodings the
// web and the platform use. Byte strings are std::string as well; every
// operation that turns bytes into text stops at the first zero byte.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

constexpr int kCodePageGbk = 936;
constexpr int kCodePageUtf8 = 65001;

// Percent-encoding: with `keep_unreserved` the characters A-Z a-z 0-9 - _ . ' ( ) *
// are copied; a space becomes "+", every other byte "%XX" (upper case).
std::string url_encode(std::string_view text, bool keep_unreserved = false, bool utf8 = false);
// "%" reads two characters the way "%x" does, "+" is a space, "%00" ends the
// result; with `utf8` the decoded bytes are read as UTF-8.
std::string url_decode(std::string_view text, bool utf8);

std::string text_to_utf8(std::string_view text);
std::string utf8_to_text(std::string_view bytes);
// UTF-16LE with a terminating zero code unit; the empty text gives no bytes.
std::string text_to_utf16(std::string_view text);
std::string utf16_to_text(std::string_view bytes);
std::string bytes_to_utf16(std::string_view bytes, int code_page);
std::string utf16_to_bytes(std::string_view utf16, int code_page);

// Re-encodes bytes between any two charsets the platform knows (empty names mean
// "UTF-8" and "GBK"); `start` skips that many bytes of the result. Empty bytes
// when a charset is unknown.
std::string stream_recode(std::string_view bytes, std::string_view source_charset = "UTF-8",
                          std::string_view target_charset = "GBK", int start = 0);

std::string encode_base64(std::string_view bytes);

}  // namespace velmora
