#include "update/cipher_padding.h"

namespace velmora {

std::optional<std::string> pad_to_blocks(std::string_view data, std::size_t block, int padding,
                                         const RandomByte& random_byte) {
    std::string padded(data);
    const std::size_t n = block - data.size() % block;  // 1..block
    switch (padding) {
        case 1:
        case 6:
            return padded;
        case 2:
            padded.append(n, '\0');
            return padded;
        case 3:
            padded.append(n - 1, '\0');
            padded += static_cast<char>(n);
            return padded;
        case 4: {
            // ISO 10126: filler bytes 1..255, the last byte the count.
            std::string random(n - 1, '\0');
            for (char& byte : random) {
                unsigned char value = 0;
                while (value == 0) {
                    if (!random_byte(value)) return std::nullopt;
                }
                byte = static_cast<char>(value);
            }
            padded += random;
            padded += static_cast<char>(n);
            return padded;
        }
        case 5:
        case 7:
            padded.append(n, static_cast<char>(n));
            return padded;
        default:
            return std::nullopt;
    }
}

}  // namespace velmora
