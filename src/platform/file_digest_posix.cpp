/*
 * Backs Sha256 with an OpenSSL EVP digest context. Any failed step sets failed, after which add
 * does nothing and hex returns empty.
 */
#include "platform/file_digest.h"

#include <openssl/evp.h>

namespace velmora {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->failed =
        !state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state_->context);
}

void Sha256::add(const char* data, std::size_t size) {
    if (state_->failed || size == 0) return;
    state_->failed = EVP_DigestUpdate(state_->context, data, size) != 1;
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (state_->failed || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return {};
    // Marks the context as finished, so a later add is ignored and a second hex returns empty.
    state_->failed = true;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first: the byte 0xa5 becomes "a5".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace velmora
