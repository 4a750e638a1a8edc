#include "platform/partial_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace velmora {

bool PartialFile::create(const std::string& target) {
    discard();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ =
            target + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
        const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle_ = fd;
            target_ = target;
            return true;
        }
        if (errno != EEXIST) break;
    }
    name_.clear();
    return false;
}

bool PartialFile::is_open() const {
    return handle_ >= 0;
}

bool PartialFile::write(const char* data, std::size_t size) {
    if (handle_ < 0) return false;
    const int fd = static_cast<int>(handle_);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool PartialFile::commit() {
    if (handle_ < 0) return false;
    const bool closed = ::close(static_cast<int>(handle_)) == 0;
    handle_ = -1;
    if (!closed || std::rename(name_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    name_.clear();
    return true;
}

void PartialFile::discard() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!name_.empty()) {
        ::unlink(name_.c_str());
        name_.clear();
    }
}

std::int64_t free_bytes_at(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return -1;
    const long double bytes =
        static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
    return bytes >= 9.2e18L ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

}  // namespace velmora
