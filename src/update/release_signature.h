// The maker's signature of a release file: ECDSA P-256 over the SHA-256 of
// a message that binds the announced version to the file's SHA-256, so a
// file can be installed only as the version its maker signed it for. The
// signature travels as Base64 of the raw r‖s pair (64 bytes), the form both
// OpenSSL here and Windows' CNG take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "velmora-release\n" + version + "\n" + the lower-case hex SHA-256.
std::string release_signed_message(std::string_view version, std::string_view sha256_hex);

// True when `signature_base64` is a signature of (version, sha256_hex) by
// one of `public_keys_pem` (PEM public keys; unreadable ones count as none).
bool verify_release_signature(std::string_view version, std::string_view sha256_hex,
                              std::string_view signature_base64,
                              const std::vector<std::string>& public_keys_pem);

struct ReleaseKeyPair {
    std::string private_pem;  // PKCS#8
    std::string public_pem;   // SubjectPublicKeyInfo
};
// A fresh P-256 key pair; both empty on failure.
ReleaseKeyPair make_release_key_pair();

// The Base64 signature of (version, sha256_hex) with `private_pem`; empty
// on failure.
std::string sign_release(std::string_view private_pem, std::string_view version,
                         std::string_view sha256_hex);

// True when `pem` is a P-256 public key.
bool usable_release_key(std::string_view pem);

// The maker's public key, built into the program.
std::string_view maker_release_key();

// The keys a download is checked against: the maker's, and the PEM file
// `extra_key_file` names when it is readable.
std::vector<std::string> trusted_release_keys(const std::string& extra_key_file);

}  // namespace velmora
