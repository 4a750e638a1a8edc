// AES-128 deciphering for the tests, through the platform's own library
// (OpenSSL on Linux, CNG on Windows), so the program's ciphers are checked
// against an implementation that is not theirs.
#pragma once

#include <string>

#ifdef _WIN32
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace velmora::testing {

enum class AesMode { ecb_no_padding, cbc_pkcs7 };

// `key` is 16 bytes; the vector of CBC is all zeros. Empty on failure.
inline std::string aes128_decipher(const std::string& key, const std::string& data, AesMode mode) {
    if (key.size() != 16) return {};
    std::string out(data.size() + 16, '\0');
#ifdef _WIN32
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    const wchar_t* chaining =
        mode == AesMode::cbc_pkcs7 ? BCRYPT_CHAIN_MODE_CBC : BCRYPT_CHAIN_MODE_ECB;
    unsigned char iv[16] = {};
    ULONG got = 0;
    std::string input = data;
    std::string key_bytes = key;
    bool ok =
        BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) == 0 &&
        BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chaining)),
                          static_cast<ULONG>((wcslen(chaining) + 1) * sizeof(wchar_t)), 0) == 0 &&
        BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0,
                                   reinterpret_cast<PUCHAR>(key_bytes.data()), 16, 0) == 0;
    ok = ok && BCryptDecrypt(handle, reinterpret_cast<PUCHAR>(input.data()),
                             static_cast<ULONG>(input.size()), nullptr,
                             mode == AesMode::cbc_pkcs7 ? iv : nullptr,
                             mode == AesMode::cbc_pkcs7 ? sizeof iv : 0,
                             reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                             &got, mode == AesMode::cbc_pkcs7 ? BCRYPT_BLOCK_PADDING : 0) == 0;
    if (handle) BCryptDestroyKey(handle);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return {};
    out.resize(got);
#else
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, final_written = 0;
    bool ok = EVP_DecryptInit_ex2(
                  context, mode == AesMode::cbc_pkcs7 ? EVP_aes_128_cbc() : EVP_aes_128_ecb(),
                  reinterpret_cast<const unsigned char*>(key.data()), nullptr, nullptr) == 1;
    if (ok) EVP_CIPHER_CTX_set_padding(context, mode == AesMode::cbc_pkcs7 ? 1 : 0);
    ok = ok &&
         EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                           reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size())) == 1 &&
         EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written,
                             &final_written) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(written + final_written));
#endif
    return out;
}

}  // namespace velmora::testing
