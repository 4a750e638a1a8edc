#include "platform/crypto_api_win32.h"

#include <cstring>
#include <vector>

namespace velmora {

CryptoContext::CryptoContext() {
    if (!CryptAcquireContextW(&provider_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT))
        provider_ = 0;
}

CryptoContext::~CryptoContext() {
    if (provider_) CryptReleaseContext(provider_, 0);
}

CryptoKey::~CryptoKey() {
    if (key_) CryptDestroyKey(key_);
}

bool import_plain_key(const CryptoContext& context, ALG_ID algorithm, std::string_view key,
                      CryptoKey& imported) {
    if (!context || key.empty() || key.size() > 256) return false;
    // PLAINTEXTKEYBLOB: the header, the key's length, the key bytes.
    BLOBHEADER header{};
    header.bType = PLAINTEXTKEYBLOB;
    header.bVersion = CUR_BLOB_VERSION;
    header.aiKeyAlg = algorithm;
    const DWORD length = static_cast<DWORD>(key.size());
    std::vector<BYTE> blob(sizeof header + sizeof length + key.size());
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, &length, sizeof length);
    std::memcpy(blob.data() + sizeof header + sizeof length, key.data(), key.size());
    return CryptImportKey(context.get(), blob.data(), static_cast<DWORD>(blob.size()), 0,
                          CRYPT_EXPORTABLE, imported.receive()) != 0;
}

}  // namespace velmora
