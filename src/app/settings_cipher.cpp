#include "app/settings_cipher.h"

#include <climits>
#include <cstdint>

namespace velmora {
namespace {

constexpr size_t kBlock = 8;

unsigned char reverse_bits(unsigned char byte) {
    unsigned char reversed = 0;
    for (int i = 0; i < 8; ++i) {
        reversed = static_cast<unsigned char>((reversed << 1) | ((byte >> i) & 1));
    }
    return reversed;
}

}  // namespace

std::string SettingsCipher::des_key() {
    std::string key(kBlock, '\0');
    for (size_t j = 0; j < kKeyText.size(); ++j) key[j % kBlock] ^= kKeyText[j];
    for (char& byte : key) byte = static_cast<char>(reverse_bits(static_cast<unsigned char>(byte)));
    return key;
}

std::string SettingsCipher::encipher(std::string_view plain) {
    if (plain.size() > static_cast<size_t>(INT32_MAX) - 2 * kBlock) return {};
    const auto length = static_cast<uint32_t>(plain.size());
    std::string framed;
    framed.reserve(plain.size() + 2 * kBlock);
    for (int i = 0; i < 4; ++i) framed += static_cast<char>((length >> (8 * i)) & 0xFF);
    framed.append(plain);
    framed.resize((framed.size() + kBlock - 1) / kBlock * kBlock, '\0');
    return des_ecb(des_key(), framed, true);
}

std::string SettingsCipher::decipher(std::string_view content) {
    if (content.empty() || content.size() % kBlock != 0) return {};
    const std::string plain = des_ecb(des_key(), content, false);
    if (plain.size() != content.size()) return {};
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * i);
    const auto length = static_cast<int64_t>(static_cast<int32_t>(word));
    const auto size = static_cast<int64_t>(content.size());
    // Valid only with a positive length that fits and at most 7 padding bytes.
    if (length <= 0 || size >= length + 12 || size - 4 < length) return {};
    return plain.substr(4, static_cast<size_t>(length));
}

}  // namespace velmora
