/*
 * Checks release signatures. It decodes the Base64 text into the raw 64-byte r‖s pair and rebuilds
 * the signed message from version and hash. It then tries each candidate PEM key through the
 * platform's p256_signature_valid until one accepts. trusted_release_keys puts the built-in key
 * first and adds an extra key file's bytes unchecked; a file holding no readable P-256 key just
 * never verifies.
 */
#include "update/release_signature.h"

#include <array>
#include <fstream>

#include "data/ascii_text.h"
#include "platform/utf8_path.h"
#include "update/release_key_check.h"

namespace velmora {
namespace {

// The maker's release key. Its private half never enters this repository;
// releases are signed with it by `velmora-sign` on the maker's machine.
constexpr std::string_view kMakerKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWwj5l6wkIORJgpiQxHQaOBTZ7KXd\n"
    "TAZ1R/v0Hj34xVfs/dU8d8u/icNFP/gi8y+mahYgdV71taHtUmmayR1cpQ==\n"
    "-----END PUBLIC KEY-----\n";

constexpr std::size_t kSignatureBytes = 64;  // r and s of P-256
// A key file is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxKeyFileBytes = 16 * 1024;

// Standard alphabet; -1 for any other character makes base64_signature fail.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The raw r‖s bytes, or empty when `text` is not Base64 of exactly 64 bytes
// (86 characters and "==", white space anywhere ignored).
std::string base64_signature(std::string_view text) {
    std::string trimmed;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') trimmed += c;
    // 64 bytes take 88 characters: 21 full groups give 63 bytes and the last group, ending "==",
    // gives one more.
    if (trimmed.size() != 88 || trimmed.compare(86, 2, "==") != 0) return {};
    std::string raw;
    raw.reserve(66);
    // 22 groups give 66 bytes; the two '=' decode as zero, are accepted only at positions 86 and
    // 87, and the resize to 64 drops their bytes.
    for (std::size_t at = 0; at < 88; at += 4) {
        std::array<int, 4> values{};
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = trimmed[at + i];
            values[i] = c == '=' && at + i >= 86 ? 0 : base64_value(c);
            if (values[i] < 0) return {};
        }
        const unsigned group =
            (static_cast<unsigned>(values[0]) << 18) | (static_cast<unsigned>(values[1]) << 12) |
            (static_cast<unsigned>(values[2]) << 6) | static_cast<unsigned>(values[3]);
        raw.push_back(static_cast<char>((group >> 16) & 0xFF));
        raw.push_back(static_cast<char>((group >> 8) & 0xFF));
        raw.push_back(static_cast<char>(group & 0xFF));
    }
    raw.resize(kSignatureBytes);
    return raw;
}

std::string read_small_file(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) return {};
    // Reads one byte past the cap so a larger file is seen and refused; an unopenable or empty
    // file also gives empty.
    std::string bytes(static_cast<size_t>(kMaxKeyFileBytes) + 1, '\0');
    in.read(bytes.data(), kMaxKeyFileBytes + 1);
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes.size() > static_cast<size_t>(kMaxKeyFileBytes) ? std::string() : bytes;
}

}  // namespace

std::string release_signed_message(std::string_view version, std::string_view sha256_hex) {
    std::string message = "velmora-release\n";
    // Only the hash is lower-cased, so "AB…" and "ab…" give the same message; the version is used
    // as given.
    message.append(version).append("\n").append(lower_ascii(sha256_hex));
    return message;
}

bool verify_release_signature(std::string_view version, std::string_view sha256_hex,
                              std::string_view signature_base64,
                              const std::vector<std::string>& public_keys_pem) {
    if (sha256_hex.size() != 64) return false;
    const std::string raw = base64_signature(signature_base64);
    if (raw.empty()) return false;
    const std::string message = release_signed_message(version, sha256_hex);
    for (const std::string& pem : public_keys_pem) {
        // Empty or oversized keys are skipped, and the first key that verifies ends the search.
        if (pem.empty() || pem.size() > static_cast<size_t>(kMaxKeyFileBytes)) continue;
        if (p256_signature_valid(pem, message, raw)) return true;
    }
    return false;
}

bool usable_release_key(std::string_view pem) {
    return !pem.empty() && pem.size() <= static_cast<size_t>(kMaxKeyFileBytes) &&
           p256_public_key_readable(pem);
}

std::string_view maker_release_key() {
    return kMakerKey;
}

std::vector<std::string> trusted_release_keys(const std::string& extra_key_file) {
    std::vector<std::string> keys{std::string(kMakerKey)};
    if (!extra_key_file.empty()) {
        std::string extra = read_small_file(extra_key_file);
        // Contents are not checked here; a file with no usable key only adds a key that never
        // verifies.
        if (!extra.empty()) keys.push_back(std::move(extra));
    }
    return keys;
}

}  // namespace velmora
