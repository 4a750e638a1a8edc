/*
 * Hashes a file's content through Sha256, reading it in 64 KiB pieces.
 */
#include "platform/file_digest.h"

#include <array>
#include <fstream>

namespace velmora {

std::string file_sha256_hex(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    Sha256 digest;
    std::array<char, 1 << 16> buffer;
    // A short last read sets failbit and ends the loop after its bytes are added; only badbit
    // counts as a read error.
    while (in) {
        in.read(buffer.data(), buffer.size());
        const std::streamsize got = in.gcount();
        if (got > 0) digest.add(buffer.data(), static_cast<std::size_t>(got));
    }
    if (in.bad()) return {};
    return digest.hex();
}

}  // namespace velmora
