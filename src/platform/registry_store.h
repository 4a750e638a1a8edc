// Text values by key and value name. On Windows the store is the registry:
// values are written under HKEY_CURRENT_USER, which a normal user may write,
// and read from there or else from HKEY_LOCAL_MACHINE. Elsewhere, and for a
// store given a file, they are kept in one GBK INI file where each key is a
// section. Keys and value names are program text (GBK), as are the values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

class RegistryStore {
  public:
    // The registry on Windows, the file registry_file_path() elsewhere.
    RegistryStore();
    explicit RegistryStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // The value's text; empty when the value, the key or the file is missing,
    // and when the file cannot be read.
    std::string read_text(std::string_view key, std::string_view value_name) const;
    // Sets the value, creating the folder, the file and the key when needed.
    // The file is replaced as a whole, so a crash leaves the old or the new
    // content. False when nothing was written: names or text that would not
    // read back (line breaks, empty names), or a file that cannot be written.
    bool write_text(std::string_view key, std::string_view value_name, std::string_view text);

  private:
    std::filesystem::path file_;
};

}  // namespace velmora
