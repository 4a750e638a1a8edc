// Windows' CryptoAPI in the shapes the ciphers and digests need: a context of
// the AES provider (which also holds DES, 3DES, RC2 and RC4), keys imported as
// plain bytes, and handles that close themselves.
#pragma once

// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <wincrypt.h>

#include <string>
#include <string_view>

namespace velmora {

class CryptoContext {
  public:
    CryptoContext();
    ~CryptoContext();
    CryptoContext(const CryptoContext&) = delete;
    CryptoContext& operator=(const CryptoContext&) = delete;
    HCRYPTPROV get() const { return provider_; }
    explicit operator bool() const { return provider_ != 0; }

  private:
    HCRYPTPROV provider_ = 0;
};

class CryptoKey {
  public:
    CryptoKey() = default;
    ~CryptoKey();
    CryptoKey(const CryptoKey&) = delete;
    CryptoKey& operator=(const CryptoKey&) = delete;
    HCRYPTKEY get() const { return key_; }
    HCRYPTKEY* receive() { return &key_; }
    explicit operator bool() const { return key_ != 0; }

  private:
    HCRYPTKEY key_ = 0;
};

// `key` as a key of `algorithm` (CALG_DES, CALG_AES_128, ...) in `context`.
// False when the provider refuses it.
bool import_plain_key(const CryptoContext& context, ALG_ID algorithm, std::string_view key,
                      CryptoKey& imported);

}  // namespace velmora
