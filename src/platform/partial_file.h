// A download's file: written beside its target under a name of its own and
// put in the target's place only once whole, so the target keeps its content
// until then.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class PartialFile {
  public:
    PartialFile() = default;
    ~PartialFile() { discard(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // A fresh file named `target` + "." + process id + "-" + counter +
    // ".part" (`target` is UTF-8); false when none can be made.
    bool create(const std::string& target);
    bool is_open() const;
    bool write(const char* data, std::size_t size);
    // Closes the file and replaces the target with it; false (and the file
    // removed, the target untouched) on any failure.
    bool commit();
    // Closes and removes the file, if any.
    void discard();

  private:
    std::string target_;
    std::string name_;
    std::intptr_t handle_ = -1;
};

// The bytes this user may still write on the file system holding `path`
// (UTF-8; a file or a folder), or -1 when that cannot be told.
std::int64_t free_bytes_at(const std::string& path);

}  // namespace velmora
