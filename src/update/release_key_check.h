// The platform's half of the release signature check: reading a P-256
// public key and checking an ECDSA signature over SHA-256 with it.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True when `pem` is a P-256 public key (SubjectPublicKeyInfo); any other
// curve or algorithm is refused.
bool p256_public_key_readable(std::string_view pem);

// True when `raw_signature` (r‖s, 32 bytes each) signs the SHA-256 of
// `message` under the P-256 key `pem`.
bool p256_signature_valid(std::string_view pem, std::string_view message,
                          std::string_view raw_signature);

}  // namespace velmora
