#include "platform/run_folder.h"

#include <system_error>

namespace velmora {

std::filesystem::path run_folder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) return executable.parent_path();
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return ".";
    return current;
}

}  // namespace velmora
