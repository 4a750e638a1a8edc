// The padding numbers of the cipher routine (update/cipher_routine.h),
// the same whichever library enciphers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A random byte from the platform's generator; false when it has none.
using RandomByte = std::function<bool(unsigned char& byte)>;

// `data` padded to whole blocks of `block` bytes by padding number 1..7;
// nullopt for any other number or when the generator fails (ISO 10126).
std::optional<std::string> pad_to_blocks(std::string_view data, std::size_t block, int padding,
                                         const RandomByte& random_byte);

}  // namespace velmora
