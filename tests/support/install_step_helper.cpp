// A stand-in for the program at its install step, driven by files in its
// own folder (it is started with no arguments, as the program is):
// - at every start it waits for the program it takes over from, removes the
//   update leftovers of ended processes and writes "started.<pid>";
// - with "replace" there and no "replaced" yet, it puts "new-program" in
//   place of its own (running) file (with "unpack" there instead, it
//   unpacks that archive into its folder), writes "replaced" ("yes" or
//   "no"), waits for "go" and, when replaced, starts its successor;
// - at its end it writes "done.<pid>".
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "platform/program_file.h"
#include "platform/run_folder.h"
#include "update/safe_unpack.h"
#include "update/update_leftovers.h"

int main() {
    using namespace velmora;
    namespace fs = std::filesystem;
    wait_for_predecessor(60000);
    const fs::path folder = run_folder();
    remove_stale_update_files(folder);
    const std::string pid = std::to_string(current_process_id());
    write_file_atomically(folder / ("started." + pid), pid);
    std::error_code error;
    const bool replace = fs::exists(folder / "replace", error);
    const bool unpack = fs::exists(folder / "unpack", error);
    if ((replace || unpack) && !fs::exists(folder / "replaced", error)) {
        const fs::path program = folder / program_file_name("Velmora");
        bool replaced = false;
        if (replace) {
            replaced = replace_running_program(folder / "new-program", program);
        } else {
            UnpackOptions options;
            options.program_file = program.filename();
            replaced = unpack_archive(folder / "unpack", folder, {}, options).complete;
        }
        write_file_atomically(folder / "replaced", replaced ? "yes" : "no");
        // The test looks at the folder while this process still runs; a
        // test that is gone leaves it waiting a minute at most.
        for (int wait = 0; wait < 3000 && !fs::exists(folder / "go", error); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (replaced) start_successor(program);
    }
    write_file_atomically(folder / ("done." + pid), pid);
    return 0;
}
