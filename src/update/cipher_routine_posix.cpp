#include "update/cipher_routine.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <mutex>
#include <optional>

#include "update/cipher_padding.h"

namespace velmora {
namespace {

struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using ContextPtr = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The largest input we hand to one EVP call, leaving room for a block.
constexpr std::size_t kMaxData = INT_MAX - 64;

struct Algorithm {
    std::string_view name;
    std::size_t key_length;
    std::string_view evp_prefix;
    bool single_des;
};

constexpr Algorithm kAlgorithms[] = {
    {"AES", 16, "AES-128-", false},    {"AES192", 24, "AES-192-", false},
    {"AES256", 32, "AES-256-", false}, {"DES", 8, "DES-EDE3-", true},
    {"3DES", 24, "DES-EDE3-", false},
};

// CFB moves 8 bits per step, as CryptoAPI's keys do unless told otherwise.
std::optional<std::string_view> evp_mode(std::string_view mode) {
    if (mode == "CBC") return "CBC";
    if (mode == "ECB") return "ECB";
    if (mode == "CFB") return "CFB8";
    return std::nullopt;  // "OFB", "CTS" and anything else
}

// RC2 and RC4 live only in OpenSSL's legacy provider; it is loaded into a
// library context of our own so the rest of the process keeps the defaults.
OSSL_LIB_CTX* legacy_context() {
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        if (!made) return made;
        if (!OSSL_PROVIDER_load(made, "legacy") || !OSSL_PROVIDER_load(made, "default")) {
            OSSL_LIB_CTX_free(made);
            return static_cast<OSSL_LIB_CTX*>(nullptr);
        }
        return made;
    }();
    return context;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs an initialised context over `data`, padding switched off unless asked.
std::string run_cipher(EVP_CIPHER_CTX* context, std::string_view data) {
    const int block = EVP_CIPHER_CTX_get_block_size(context);
    std::string output(data.size() + static_cast<std::size_t>(block > 0 ? block : 1), '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int final_written = 0;
    if (!data.empty() && EVP_EncryptUpdate(context, out, &written, bytes_of(data),
                                           static_cast<int>(data.size())) != 1)
        return {};
    if (EVP_EncryptFinal_ex(context, out + written, &final_written) != 1) return {};
    output.resize(static_cast<std::size_t>(written + final_written));
    return output;
}

std::string legacy_encrypt(std::string_view data, std::string_view key, bool rc4) {
    if (key.empty() || key.size() > (rc4 ? 256u : 128u)) return {};
    OSSL_LIB_CTX* library = legacy_context();
    if (!library) return {};
    CipherPtr cipher(EVP_CIPHER_fetch(library, rc4 ? "RC4" : "RC2-CBC", nullptr));
    ContextPtr context(EVP_CIPHER_CTX_new());
    if (!cipher || !context) return {};
    if (EVP_EncryptInit_ex2(context.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1)
        return {};
    if (!rc4) {
        unsigned int key_bits = static_cast<unsigned int>(key.size() * 8);
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &key_bits),
            OSSL_PARAM_construct_end()};
        if (EVP_CIPHER_CTX_set_params(context.get(), params) != 1) return {};
    }
    const std::string zero_iv(8, '\0');
    if (EVP_EncryptInit_ex2(context.get(), nullptr, bytes_of(key),
                            rc4 ? nullptr : bytes_of(zero_iv), nullptr) != 1)
        return {};
    return run_cipher(context.get(), data);
}

}  // namespace

std::string encrypt_bytes(std::string_view data, std::string_view key, std::string_view cipher_name,
                          int padding, std::string_view iv) {
    if (data.size() > kMaxData) return {};
    if (cipher_name == "RC4") return legacy_encrypt(data, key, true);
    if (cipher_name == "RC2") return legacy_encrypt(data, key, false);

    const std::size_t dash = cipher_name.find('-');
    if (dash == std::string_view::npos || cipher_name.find('-', dash + 1) != std::string_view::npos)
        return {};
    const std::string_view algorithm_part = cipher_name.substr(0, dash);
    const Algorithm* algorithm = nullptr;
    for (const Algorithm& candidate : kAlgorithms) {
        if (candidate.name == algorithm_part) algorithm = &candidate;
    }
    const std::optional<std::string_view> mode = evp_mode(cipher_name.substr(dash + 1));
    if (!algorithm || !mode) return {};
    if (padding == 0) padding = 5;

    std::string full_key(key.substr(0, algorithm->key_length));
    full_key.resize(algorithm->key_length, '\0');
    // The default provider has no single DES; three equal keys make 3DES
    // collapse to one DES pass.
    if (algorithm->single_des) full_key = full_key + full_key + full_key;
    const std::string evp_name = std::string(algorithm->evp_prefix) + std::string(*mode);

    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, evp_name.c_str(), nullptr));
    ContextPtr context(EVP_CIPHER_CTX_new());
    if (!cipher || !context) return {};
    // The block of the algorithm, also in CFB, where EVP reports 1.
    const std::size_t block = algorithm->evp_prefix == "DES-EDE3-" ? 8 : 16;

    const std::optional<std::string> padded = pad_to_blocks(
        data, block, padding, [](unsigned char& byte) { return RAND_bytes(&byte, 1) == 1; });
    if (!padded || padded->empty()) return {};
    const bool stream_mode = *mode == "CFB8";
    // Without padding ECB and CBC cannot take a partial last block.
    if (!stream_mode && padded->size() % block != 0) return {};

    std::string vector(iv.substr(0, block));
    vector.resize(block, '\0');
    if (EVP_EncryptInit_ex2(context.get(), cipher.get(), bytes_of(full_key),
                            *mode == "ECB" ? nullptr : bytes_of(vector), nullptr) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string output = run_cipher(context.get(), *padded);
    if (output.size() != padded->size()) return {};
    return output;
}

}  // namespace velmora
