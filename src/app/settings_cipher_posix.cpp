#include "app/settings_cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace velmora {
namespace {

constexpr size_t kBlock = 8;

struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

std::string des_ecb(std::string_view key, std::string_view data, bool encipher) {
    if (key.size() != kBlock || data.size() % kBlock != 0 || data.size() > INT_MAX - kBlock)
        return {};
    if (data.empty()) return {};
    // The default provider has no single DES; three equal keys make 3DES
    // (encipher, decipher, encipher) collapse to one DES pass.
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!cipher || !context) return {};
    std::string triple_key;
    for (int i = 0; i < 3; ++i) triple_key.append(key);
    if (EVP_CipherInit_ex2(context.get(), cipher.get(),
                           reinterpret_cast<const unsigned char*>(triple_key.data()), nullptr,
                           encipher ? 1 : 0, nullptr) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string output(data.size() + kBlock, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int final_written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &final_written) != 1)
        return {};
    output.resize(static_cast<size_t>(written + final_written));
    if (output.size() != data.size()) return {};
    return output;
}

}  // namespace velmora
