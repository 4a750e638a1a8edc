/*
 * Opens the releases folder once as a directory descriptor and resolves each requested name
 * against it with openat, so a file is opened only when its name passes valid_release_name and it
 * is a regular file directly inside that folder. ReleaseFile owns the resulting descriptor
 * together with the size and modification time taken from fstat when it was opened. Moves pass
 * ownership on, and release() hands the descriptor out without closing it. sha256_of and
 * read_small_file read with pread at explicit offsets, so they never move the descriptor's file
 * position.
 */
#include "release_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_digest.h"

namespace velmora {

bool valid_release_name(const std::string& name) {
    // With '/' refused below and a leading dot refused here, "." and ".." are rejected too, so no
    // accepted name can leave the folder: "../x" fails on its first character and "a/b" fails on
    // the slash.
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

ReleaseFile::ReleaseFile(int fd, std::uint64_t size, std::timespec modified)
    : fd_(fd), size_(size), modified_(modified) {}

ReleaseFile::~ReleaseFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReleaseFile::ReleaseFile(ReleaseFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), modified_(other.modified_) {
    other.fd_ = -1;
}

ReleaseFile& ReleaseFile::operator=(ReleaseFile&& other) noexcept {
    if (this != &other) {
        // The descriptor already held is closed before another is taken over; otherwise it would
        // leak.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        modified_ = other.modified_;
        other.fd_ = -1;
    }
    return *this;
}

// The caller now owns the descriptor; this object's destructor will close nothing.
int ReleaseFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

ReleaseFolder::~ReleaseFolder() {
    close();
}

std::string ReleaseFolder::open(const std::filesystem::path& folder) {
    close();
    // folder_fd_ stays -1 here, so open_file returns a file that is not open for every name.
    if (folder.empty()) return {};
    folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return folder.string() + ": not a folder (" + std::strerror(errno) + ")";
    return {};
}

void ReleaseFolder::close() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
    folder_fd_ = -1;
}

ReleaseFile ReleaseFolder::open_file(const std::string& name) const {
    if (folder_fd_ < 0 || !valid_release_name(name)) return {};
    // O_NOFOLLOW refuses a link as the last (and only) segment; O_NONBLOCK
    // keeps a FIFO put there from stalling the server.
    const int fd = ::openat(folder_fd_, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat status {};
    // fstat runs on the descriptor just opened, not on the name, so the type and size checked
    // belong to the file actually being served.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {};
    }
    return ReleaseFile(fd, static_cast<std::uint64_t>(status.st_size), status.st_mtim);
}

std::string sha256_of(const ReleaseFile& file) {
    if (!file.is_open()) return {};
    Sha256 digest;
    std::array<char, 1 << 16> buffer;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(file.fd(), buffer.data(), buffer.size(), offset);
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        // Reading stops at end of file rather than at size(), so the digest covers whatever the
        // file holds now.
        if (got == 0) break;
        digest.add(buffer.data(), static_cast<size_t>(got));
        offset += got;
    }
    return digest.hex();
}

bool read_small_file(const ReleaseFile& file, std::size_t limit, std::string& bytes) {
    if (!file.is_open() || file.size() > limit) return false;
    // The buffer is sized from the fstat size taken at open; bytes added to the file after that
    // are not read.
    bytes.assign(static_cast<std::size_t>(file.size()), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(file.fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    // Trims the buffer to the bytes actually read, for example when the file shrank and pread
    // returned 0 early.
    bytes.resize(done);
    return true;
}

}  // namespace velmora
