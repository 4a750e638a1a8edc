/*
 * Provides the key and signature primitives with OpenSSL. PEM text is read through memory BIOs,
 * every key must be on P-256, and signatures move between OpenSSL's DER form and the raw 64-byte
 * r‖s form the shared code uses. Verifying rebuilds a DER signature from r and s before
 * EVP_DigestVerify. Signing runs EVP_DigestSign, parses its DER output and pads r and s to 32
 * bytes each. Each OpenSSL object is owned by a unique_ptr with its matching free function, so
 * early returns release it.
 */
#include "update/release_signature.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "update/release_key_check.h"

namespace velmora {
namespace {

constexpr int kCoordinateBytes = 32;  // P-256

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

std::unique_ptr<BIO, BioFree> memory_bio(std::string_view bytes) {
    // A read-only memory BIO reads from `bytes` without copying, so they must outlive the BIO.
    return std::unique_ptr<BIO, BioFree>(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// A P-256 key, nothing else: another curve or algorithm is refused.
bool is_p256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    // prime256v1 is OpenSSL's name for P-256; a group name too long for the buffer fails the query
    // and the key is refused.
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
           EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
           std::string_view(group, length) == "prime256v1";
}

Key read_public_key(std::string_view pem) {
    auto bio = memory_bio(pem);
    if (!bio) return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    return key && is_p256(key.get()) ? std::move(key) : nullptr;
}

std::string base64_encode(const unsigned char* bytes, int length) {
    // 64 bytes need 88 characters, plus the NUL EVP_EncodeBlock writes; the resize drops that NUL.
    std::string text(static_cast<size_t>(4 * ((length + 2) / 3)) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, length);
    text.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return text;
}

bool verify_with(EVP_PKEY* key, std::string_view message, std::string_view raw) {
    std::unique_ptr<ECDSA_SIG, SignatureFree> signature(ECDSA_SIG_new());
    if (!signature) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    BIGNUM* r = BN_bin2bn(bytes, kCoordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + kCoordinateBytes, kCoordinateBytes, nullptr);
    // ECDSA_SIG_set0 takes r and s only on success, so they are freed here only on failure.
    if (!r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // EVP_DigestVerify takes the DER form; i2d allocates der, released by OPENSSL_free below.
    const int der_length = i2d_ECDSA_SIG(signature.get(), &der);
    if (der_length <= 0) return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(context.get(), der, static_cast<size_t>(der_length),
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1;
    OPENSSL_free(der);
    return verified;
}

}  // namespace

bool p256_public_key_readable(std::string_view pem) {
    return read_public_key(pem) != nullptr;
}

bool p256_signature_valid(std::string_view pem, std::string_view message,
                          std::string_view raw_signature) {
    if (raw_signature.size() != 2 * kCoordinateBytes) return false;
    const Key key = read_public_key(pem);
    return key && verify_with(key.get(), message, raw_signature);
}

ReleaseKeyPair make_release_key_pair() {
    ReleaseKeyPair pair;
    Key key(EVP_EC_gen("P-256"));
    if (!key) return pair;
    auto private_bio = std::unique_ptr<BIO, BioFree>(BIO_new(BIO_s_mem()));
    auto public_bio = std::unique_ptr<BIO, BioFree>(BIO_new(BIO_s_mem()));
    // The private key is written without a cipher, so its PEM is unencrypted.
    if (!private_bio || !public_bio ||
        PEM_write_bio_PrivateKey(private_bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                 nullptr) != 1 ||
        PEM_write_bio_PUBKEY(public_bio.get(), key.get()) != 1)
        return pair;
    char* data = nullptr;
    // Points into the BIO's own buffer, so it is copied before the BIOs are freed.
    long length = BIO_get_mem_data(private_bio.get(), &data);
    pair.private_pem.assign(data, static_cast<size_t>(length));
    length = BIO_get_mem_data(public_bio.get(), &data);
    pair.public_pem.assign(data, static_cast<size_t>(length));
    return pair;
}

std::string sign_release(std::string_view private_pem, std::string_view version,
                         std::string_view sha256_hex) {
    if (sha256_hex.size() != 64) return {};
    auto bio = memory_bio(private_pem);
    if (!bio) return {};
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !is_p256(key.get())) return {};
    const std::string message = release_signed_message(version, sha256_hex);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    size_t der_length = 0;
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &der_length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return {};
    std::string der(der_length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &der_length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return {};
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, SignatureFree> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_length)));
    if (!signature) return {};
    unsigned char raw[2 * kCoordinateBytes];
    // DER drops leading zero bytes; binpad restores exactly 32 each, so an r of 31 significant
    // bytes gets one zero in front.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, kCoordinateBytes) !=
            kCoordinateBytes ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + kCoordinateBytes, kCoordinateBytes) !=
            kCoordinateBytes)
        return {};
    return base64_encode(raw, sizeof raw);
}

}  // namespace velmora
