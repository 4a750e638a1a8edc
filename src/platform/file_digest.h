// SHA-256 digests as lower-case hex: of a file's content, or of bytes handed
// over piece by piece (a file already open, read its own way).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, std::size_t size);
    // The digest of everything added; empty when the platform's hash failed.
    // Ends the digest: nothing may be added afterwards.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Empty when the file cannot be read to its end.
std::string file_sha256_hex(const std::filesystem::path& path);

}  // namespace velmora
