#include "update/update_leftovers.h"

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "platform/program_file.h"
#include "platform/utf8_path.h"
#include "update/unpack_files.h"

namespace velmora {
namespace {

// The process id a leftover's name carries: the first digits after the prefix
// (and, for staging files, after the path's name); 0 when there are none.
int owner_of(std::string_view name) {
    const auto digits = name.find_first_of("0123456789");
    if (digits == std::string_view::npos) return 0;
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data() + digits, name.data() + name.size(), pid);
    (void)end;
    return error == std::errc() ? pid : 0;
}

}  // namespace

void remove_stale_update_files(const std::filesystem::path& run_folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(run_folder, error);
    std::vector<std::filesystem::path> stale;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8_of_path(entries->path().filename());
        std::string_view rest;
        for (const std::string_view prefix :
             {kUpdateStagingPrefix, kUnpackFolderPrefix, kSetAsidePrefix})
            if (name.rfind(prefix, 0) == 0) rest = std::string_view(name).substr(prefix.size());
        if (rest.empty()) continue;
        const int owner = owner_of(rest);
        if (owner > 0 && owner != current_process_id() && !process_is_running(owner))
            stale.push_back(entries->path());
    }
    // Links and junctions among them are removed themselves, never followed.
    for (const auto& path : stale) unpack_files::remove_tree(path);
}

}  // namespace velmora
