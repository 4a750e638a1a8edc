// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/file_digest.h"

#include <bcrypt.h>

#include <algorithm>

namespace velmora {

// failed covers opening the provider and creating the hash; the destructor releases only the
// handles that are non-null.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // The || short-circuits, so no hash object is created once the provider has failed to open.
    state_->failed = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                         &state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                     !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0,
                                                      nullptr, 0, 0));
}

Sha256::~Sha256() {
    if (state_->hash) BCryptDestroyHash(state_->hash);
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::add(const char* data, std::size_t size) {
    while (!state_->failed && size > 0) {
        // BCryptHashData takes a ULONG length, so large buffers go in pieces of at most 1 GiB; for
        // example, 3 GiB takes three calls.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        state_->failed = !BCRYPT_SUCCESS(BCryptHashData(
            state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0));
        data += piece;
        size -= piece;
    }
}

std::string Sha256::hex() {
    // A SHA-256 digest is 32 bytes, so the buffer fits it exactly and the loop emits 64 hex
    // digits.
    unsigned char digest[32];
    if (state_->failed || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0)))
        return {};
    // Finished: later adds are ignored and another hex returns empty.
    state_->failed = true;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace velmora
