// The file-system side of unpacking an archive: folders opened one part at a
// time below a root without following symbolic links (or, on Windows,
// reparse points such as junctions), files created only where nothing is,
// renames that replace a link itself rather than write through it.
// Names are single parts (no separator) in UTF-8; folders are relative
// names with "/" between parts.
#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::unpack_files {

// An open folder; it stays the same folder while open, whatever happens to
// the names leading to it. Empty when an open failed.
class Folder {
  public:
    struct State;  // of the platform
    Folder();
    explicit Folder(std::unique_ptr<State> state);
    ~Folder();
    Folder(Folder&&) noexcept;
    Folder& operator=(Folder&&) noexcept;
    explicit operator bool() const { return state_ != nullptr; }
    const State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// The folder at `path` (links in `path` itself are followed: it is the
// caller's choice of destination).
Folder open_folder(const std::filesystem::path& path);

// The folder `relative` ("a/b"; empty: `root` itself) below `root`, never
// following a link or reparse point. With `made`, missing folders are
// created and their relative names recorded. `link_in_the_way` tells a link
// from any other failure.
Folder open_below(const Folder& root, std::string_view relative, std::vector<std::string>* made,
                  bool* link_in_the_way = nullptr);

// A new private folder `prefix` + process id + "." + a per-process counter
// inside `parent`: its name and the open folder, or an empty folder.
std::pair<std::string, Folder> make_unique_folder(const Folder& parent, const std::string& prefix);

// What a name inside a folder is, not following links.
enum class Kind { missing, file, folder, link, unknown };
struct Item {
    Kind kind = Kind::unknown;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool same_file(const Item& other) const {
        return kind != Kind::missing && kind != Kind::unknown && device == other.device &&
               file == other.file;
    }
};
Item look(const Folder& folder, const std::string& name);

// Renames that fail rather than replace an existing target, and that
// replace one (a link is replaced itself, never written through; a folder is
// never replaced).
bool rename_no_replace(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                       const std::string& to);
bool rename_replacing(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                      const std::string& to);
bool remove_file(const Folder& folder, const std::string& name);
bool remove_empty_folder(const Folder& folder, const std::string& name);

// A file created where no name was (never through a link), written, then
// made executable or not and flushed to disk.
class NewFile {
  public:
    struct State;  // of the platform
    NewFile(const Folder& folder, const std::string& name);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    explicit operator bool() const { return state_ != nullptr; }
    bool write(const char* data, std::size_t size);
    // False when the mode, the flush or the close failed (a full disk may
    // only show here).
    bool finish(bool executable);

  private:
    std::unique_ptr<State> state_;
};

// Whether the file system of `folder` has `bytes` free for this user.
bool fits_on_disk(const Folder& folder, std::uint64_t bytes);

// Removes `path` and everything below it, removing links and reparse
// points themselves, never what they point at. False when anything stayed
// (on Windows, a running program cannot be removed).
bool remove_tree(const std::filesystem::path& path);

// The regular files left below `path` (links and reparse points not
// followed), as paths.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& path);

// The zip archive at `path` through the platform's own file names (wide on
// Windows); null when it cannot be opened.
unzFile open_archive(const std::filesystem::path& path);

// Whether a link where a file goes is replaced itself by a rename (POSIX).
// Where it is not (Windows: a user's link is theirs, and Wine renames and
// deletes the file a host link leads to), a file the archive would put
// there is skipped and listed.
bool links_replaced_themselves();

// The key under which the file system takes `utf8_name` as the same name:
// itself where names are told apart by case, its upper case on Windows.
std::string case_key(std::string_view utf8_name);

}  // namespace velmora::unpack_files
