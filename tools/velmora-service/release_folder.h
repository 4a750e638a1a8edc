// The releases folder as the service reads it: only plain files directly
// inside it, opened without following symbolic links, so a link placed
// there never hands out a file from elsewhere.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace velmora {

// A release file name: one path segment of plain characters, not hidden.
bool valid_release_name(const std::string& name);

// An open release file; closes itself. `fd` is -1 when there is none.
class ReleaseFile {
  public:
    ReleaseFile() = default;
    ReleaseFile(int fd, std::uint64_t size, std::timespec modified);
    ~ReleaseFile();
    ReleaseFile(ReleaseFile&& other) noexcept;
    ReleaseFile& operator=(ReleaseFile&& other) noexcept;
    ReleaseFile(const ReleaseFile&) = delete;
    ReleaseFile& operator=(const ReleaseFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    const std::timespec& modified() const { return modified_; }
    // Hands the descriptor on (to a reply that closes it).
    int release();

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::timespec modified_{};
};

class ReleaseFolder {
  public:
    ReleaseFolder() = default;
    ~ReleaseFolder();
    ReleaseFolder(const ReleaseFolder&) = delete;
    ReleaseFolder& operator=(const ReleaseFolder&) = delete;

    // Empty on success, else why the folder cannot be used. An empty path
    // is a folder with no files.
    std::string open(const std::filesystem::path& folder);
    void close();

    // The plain file `name` directly inside the folder; not open when the
    // name is not a release name, or the entry is missing, a link, a folder
    // or anything but a regular file.
    ReleaseFile open_file(const std::string& name) const;

  private:
    int folder_fd_ = -1;
};

// Lower-case hex SHA-256 of the whole file, read through its descriptor;
// empty on a read failure.
std::string sha256_of(const ReleaseFile& file);

// The whole file when it holds at most `limit` bytes; false otherwise.
bool read_small_file(const ReleaseFile& file, std::size_t limit, std::string& bytes);

}  // namespace velmora
