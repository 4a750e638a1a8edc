// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "update/release_signature.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "update/release_key_check.h"

namespace velmora {
namespace {

// P-256 coordinates and the two signature halves are each 32 bytes, so a point X‖Y and a raw
// signature r‖s are both 64 bytes long.
constexpr std::size_t kCoordinateBytes = 32;  // P-256

// The SubjectPublicKeyInfo of every P-256 key, up to its point: an EC key
// (1.2.840.10045.2.1) on prime256v1 (1.2.840.10045.3.1.7), uncompressed
// point. Any other key differs in these bytes or in its length.
constexpr unsigned char kP256InfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// The point X‖Y of the first "PUBLIC KEY" block of `pem`; empty when there
// is none or it is not a P-256 key.
std::string p256_point(std::string_view pem) {
    // The block runs from the BEGIN marker through the first END marker after it, markers
    // included. Text before or after the block is ignored, and later blocks are never read.
    constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    const std::size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos) return {};
    const std::size_t end = pem.find(kEnd, begin);
    if (end == std::string_view::npos) return {};
    const std::string block(pem.substr(begin, end + kEnd.size() - begin));
    // Two-call pattern: the first call only reports the decoded length. Any key whose DER is not
    // exactly the P-256 prefix plus 64 point bytes is rejected here, before anything is allocated.
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) ||
        size != sizeof kP256InfoPrefix + 2 * kCoordinateBytes)
        return {};
    // The second call decodes into the buffer. The prefix comparison then rejects other curves,
    // other key types and points not in uncompressed form. The 64 bytes after the prefix are X
    // then Y.
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) ||
        size != der.size() || std::memcmp(der.data(), kP256InfoPrefix, sizeof kP256InfoPrefix) != 0)
        return {};
    return std::string(der.begin() + sizeof kP256InfoPrefix, der.end());
}

// Deleters for std::unique_ptr<void, …>, which calls them only for a non-null handle. A handle is
// therefore wrapped only after the call that fills it has succeeded.
struct AlgorithmCloser {
    void operator()(void* handle) const {
        BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(handle), 0);
    }
};
struct KeyCloser {
    void operator()(void* handle) const {
        BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(handle));
    }
};
struct HashCloser {
    void operator()(void* handle) const {
        BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(handle));
    }
};

// Opens a SHA-256 provider, creates a hash object, feeds the whole message in one call and
// finishes into the 32-byte digest. On every return the hash object is destroyed before the
// provider, because the unique_ptrs are destroyed in reverse declaration order.
bool sha256(std::string_view message, unsigned char (&digest)[32]) {
    BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    std::unique_ptr<void, AlgorithmCloser> algorithm(raw_algorithm);
    BCRYPT_HASH_HANDLE raw_hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(raw_algorithm, &raw_hash, nullptr, 0, nullptr, 0, 0)))
        return false;
    std::unique_ptr<void, HashCloser> hash(raw_hash);
    return BCRYPT_SUCCESS(
               BCryptHashData(raw_hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                              static_cast<ULONG>(message.size()), 0)) &&
           BCRYPT_SUCCESS(BCryptFinishHash(raw_hash, digest, sizeof digest, 0));
}

}  // namespace

// True exactly when p256_point can extract a 64-byte point from the first PUBLIC KEY block.
bool p256_public_key_readable(std::string_view pem) {
    return !p256_point(pem).empty();
}

bool p256_signature_valid(std::string_view pem, std::string_view message,
                          std::string_view raw_signature) {
    // The message size is capped because both hashing and verification pass sizes as ULONG. A
    // larger size_t would otherwise be silently truncated.
    if (raw_signature.size() != 2 * kCoordinateBytes || message.size() > ULONG_MAX) return false;
    const std::string point = p256_point(pem);
    if (point.empty()) return false;
    // The public key blob: its header, then X and Y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + point.size());
    // The header carries the P-256 public magic and cbKey = 32. The blob is that header followed
    // by X and Y, so it is sizeof header + 64 bytes long.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinateBytes)};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, point.data(), point.size());
    BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
        return false;
    std::unique_ptr<void, AlgorithmCloser> algorithm(raw_algorithm);
    BCRYPT_KEY_HANDLE raw_key = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(raw_algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &raw_key,
                                            blob.data(), static_cast<ULONG>(blob.size()), 0)))
        return false;
    std::unique_ptr<void, KeyCloser> key(raw_key);
    unsigned char digest[32];
    // BCryptVerifySignature checks a signature over a digest, not over the message, so the SHA-256
    // of the message is computed first.
    if (!sha256(message, digest)) return false;
    // This is a mutable copy because the API takes a non-const PUCHAR.
    std::string signature(raw_signature);
    // No padding info is passed, since ECDSA uses none. Only STATUS_SUCCESS counts as valid; a bad
    // signature and any other error both yield false.
    return BCryptVerifySignature(raw_key, nullptr, digest, sizeof digest,
                                 reinterpret_cast<PUCHAR>(signature.data()),
                                 static_cast<ULONG>(signature.size()), 0) == 0;
}

// Releases are signed on the maker's Linux machine (velmora-sign); the
// Windows program only checks.
ReleaseKeyPair make_release_key_pair() {
    // An empty pair: no key is ever generated on this platform.
    return {};
}

// All three arguments are ignored and the signature is always empty.
std::string sign_release(std::string_view, std::string_view, std::string_view) {
    return {};
}

}  // namespace velmora
