// Little-endian integers and UTF-16 units appended to (or patched into) a
// byte string: the byte order of every .xls structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline void put_u8(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
}
inline void put_u16(std::string& out, unsigned value) {
    put_u8(out, value);
    put_u8(out, value >> 8);
}
inline void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}
inline void set_u16(std::string& out, size_t at, unsigned value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
inline void set_u32(std::string& out, size_t at, std::uint32_t value) {
    set_u16(out, at, value & 0xFFFF);
    set_u16(out, at + 2, value >> 16);
}

// Characters of a string: one byte each when `wide` is false (every unit must
// fit), else UTF-16LE.
inline void put_chars(std::string& out, std::u16string_view units, bool wide) {
    for (char16_t unit : units) {
        if (wide)
            put_u16(out, unit);
        else
            put_u8(out, unit);
    }
}

}  // namespace velmora
