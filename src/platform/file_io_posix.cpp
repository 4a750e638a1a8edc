#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() {
        if (fd_ < 0) return true;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A name no other writer in this or another process picks at the same time;
// O_EXCL below makes a clash fail instead of sharing the file.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path name = target;
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
            std::to_string(ticks);
    return name;
}

// Makes the rename itself durable; a folder that cannot be synced does not
// undo a write that has already replaced the file.
void sync_folder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.valid()) ::fsync(fd.get());
}

// Temporaries of `target` left by writers that were killed mid-way. A name
// carries its writer's process id; only those of processes that no longer
// exist are removed, so a concurrent writer's file is left alone.
void remove_stale_temporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + ".tmp-";
    const pid_t own = ::getpid();
    std::error_code error;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t digits_end = name.find('-', prefix.size());
        if (digits_end == std::string::npos || digits_end == prefix.size() ||
            digits_end - prefix.size() > 9)
            continue;
        long pid = 0;
        bool digits = true;
        for (size_t i = prefix.size(); i < digits_end; ++i) {
            if (name[i] < '0' || name[i] > '9') digits = false;
            pid = pid * 10 + (name[i] - '0');
        }
        if (!digits || pid <= 0 || pid == own) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
    }
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxReadFileSize) return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        // The file may have grown since fstat.
        if (content.size() + static_cast<size_t>(got) > kMaxReadFileSize) return std::nullopt;
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename()) return false;
    remove_stale_temporaries(path);
    const fs::path temporary = temporary_name(path);
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return false;
    // A replaced file keeps its permissions.
    struct stat existing {};
    bool ok = true;
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            ok = false;
        else
            ::fchmod(fd.get(), existing.st_mode & 07777);
    }
    ok = ok && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    std::error_code error;
    if (ok) {
        fs::rename(temporary, path, error);
        ok = !error;
    }
    if (!ok) {
        fs::remove(temporary, error);
        return false;
    }
    sync_folder(path.parent_path());
    return true;
}

}  // namespace velmora
