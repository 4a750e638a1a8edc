
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "update/cipher_routine.h"

#include <climits>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/crypto_api_win32.h"
#include "update/cipher_padding.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxData = INT_MAX - 64;

struct Algorithm {
    std::string_view name;
    std::size_t key_length;
    ALG_ID id;
    std::size_t block;
};

constexpr Algorithm kAlgorithms[] = {
    {"AES", 16, CALG_AES_128, 16},    {"AES192", 24, CALG_AES_192, 16},
    {"AES256", 32, CALG_AES_256, 16}, {"DES", 8, CALG_DES, 8},
    {"3DES", 24, CALG_3DES, 8},
};

// CryptoAPI's CFB moves 8 bits per step unless told otherwise.
std::optional<DWORD> crypto_mode(std::string_view mode) {
    if (mode == "CBC") return CRYPT_MODE_CBC;
    if (mode == "ECB") return CRYPT_MODE_ECB;
    if (mode == "CFB") return CRYPT_MODE_CFB;
    return std::nullopt;  // "OFB", "CTS" and anything else
}

bool set_parameter(const CryptoKey& key, DWORD parameter, const void* value) {
    return CryptSetKeyParam(key.get(), parameter, static_cast<const BYTE*>(value), 0) != 0;
}

// Runs the key over `data` in place; with `final` CryptoAPI adds PKCS #7
// padding itself.
std::string run_cipher(const CryptoKey& key, std::string_view data, bool final, std::size_t block) {
    std::string output(data);
    output.resize(data.size() + block);
    DWORD length = static_cast<DWORD>(data.size());
    if (!CryptEncrypt(key.get(), 0, final ? TRUE : FALSE, 0, reinterpret_cast<BYTE*>(output.data()),
                      &length, static_cast<DWORD>(output.size())))
        return {};
    output.resize(length);
    return output;
}

// The RC4 stream itself: CryptoAPI takes RC4 keys of 5 to 16 bytes only,
// the routine any key of 1 to 256 bytes.
std::string rc4_encrypt(std::string_view data, std::string_view key) {
    if (key.empty() || key.size() > 256 || data.empty()) return {};
    unsigned char state[256];
    for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] +
             static_cast<unsigned char>(key[static_cast<std::size_t>(i) % key.size()])) &
            0xFF;
        std::swap(state[i], state[j]);
    }
    std::string output(data);
    int i = 0, j = 0;
    for (char& c : output) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        c = static_cast<char>(static_cast<unsigned char>(c) ^ state[(state[i] + state[j]) & 0xFF]);
    }
    return output;
}

std::string rc2_encrypt(std::string_view data, std::string_view key) {
    if (key.empty() || key.size() > 128u) return {};
    CryptoContext context;
    CryptoKey imported;
    if (!import_plain_key(context, CALG_RC2, key, imported)) return {};
    // The effective key length is the key's own; the vector is zero.
    const DWORD bits = static_cast<DWORD>(key.size() * 8);
    const BYTE zero_iv[8] = {};
    if (!set_parameter(imported, KP_EFFECTIVE_KEYLEN, &bits) ||
        !set_parameter(imported, KP_IV, zero_iv))
        return {};
    return run_cipher(imported, data, true, 8);
}

}  // namespace

std::string encrypt_bytes(std::string_view data, std::string_view key, std::string_view cipher_name,
                          int padding, std::string_view iv) {
    if (data.size() > kMaxData) return {};
    if (cipher_name == "RC4") return rc4_encrypt(data, key);
    if (cipher_name == "RC2") return rc2_encrypt(data, key);

    const std::size_t dash = cipher_name.find('-');
    if (dash == std::string_view::npos || cipher_name.find('-', dash + 1) != std::string_view::npos)
        return {};
    const std::string_view algorithm_part = cipher_name.substr(0, dash);
    const Algorithm* algorithm = nullptr;
    for (const Algorithm& candidate : kAlgorithms) {
        if (candidate.name == algorithm_part) algorithm = &candidate;
    }
    const std::optional<DWORD> mode = crypto_mode(cipher_name.substr(dash + 1));
    if (!algorithm || !mode) return {};
    if (padding == 0) padding = 5;

    std::string full_key(key.substr(0, algorithm->key_length));
    full_key.resize(algorithm->key_length, '\0');
    const std::size_t block = algorithm->block;

    CryptoContext context;
    if (!context) return {};
    const std::optional<std::string> padded = pad_to_blocks(
        data, block, padding,
        [&context](unsigned char& byte) { return CryptGenRandom(context.get(), 1, &byte) != 0; });
    if (!padded || padded->empty()) return {};
    const bool stream_mode = *mode == CRYPT_MODE_CFB;
    // Without padding ECB and CBC cannot take a partial last block.
    if (!stream_mode && padded->size() % block != 0) return {};

    CryptoKey imported;
    if (!import_plain_key(context, algorithm->id, full_key, imported)) return {};
    std::string vector(iv.substr(0, block));
    vector.resize(block, '\0');
    const DWORD feedback_bits = 8;
    if (!set_parameter(imported, KP_MODE, &*mode) ||
        (*mode != CRYPT_MODE_ECB && !set_parameter(imported, KP_IV, vector.data())) ||
        (stream_mode && !set_parameter(imported, KP_MODE_BITS, &feedback_bits)))
        return {};
    // CryptoAPI takes only whole blocks short of the final call; CFB's output
    // byte depends on the bytes before it alone, so a partial last block is
    // run filled up and cut back.
    std::string whole(*padded);
    whole.resize((whole.size() + block - 1) / block * block, '\0');
    std::string output = run_cipher(imported, whole, false, block);
    if (output.size() != whole.size()) return {};
    output.resize(padded->size());
    return output;
}

}  // namespace velmora
