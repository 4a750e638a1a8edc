#include "app/settings_cipher.h"

#include <climits>

#include "platform/crypto_api_win32.h"

namespace velmora {

std::string des_ecb(std::string_view key, std::string_view data, bool encipher) {
    constexpr size_t kBlock = 8;
    if (key.size() != kBlock || data.size() % kBlock != 0 || data.size() > INT_MAX - kBlock)
        return {};
    if (data.empty()) return {};
    CryptoContext context;
    CryptoKey des;
    if (!import_plain_key(context, CALG_DES, key, des)) return {};
    DWORD mode = CRYPT_MODE_ECB;
    if (!CryptSetKeyParam(des.get(), KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0)) return {};
    std::string output(data);
    DWORD length = static_cast<DWORD>(output.size());
    auto* bytes = reinterpret_cast<BYTE*>(output.data());
    // Not the final block: CryptoAPI would add or strip padding there, and
    // the record carries its own.
    const BOOL done = encipher ? CryptEncrypt(des.get(), 0, FALSE, 0, bytes, &length, length)
                               : CryptDecrypt(des.get(), 0, FALSE, 0, bytes, &length);
    if (!done || length != data.size()) return {};
    return output;
}

}  // namespace velmora
