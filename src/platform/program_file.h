// The program file of this platform and starting it on its own: the file a
// direct update downloads and the one started after an update.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// The executable's file name: the software name and ".exe" on Windows, the
// built executable's name ("velmora") elsewhere.
std::string program_file_name(const std::string& software_name);

// Starts `program` with no arguments, not waited for and not through a shell,
// so any character of its path is taken as it is. False when it could not be
// started.
bool start_detached(const std::filesystem::path& program);

// start_detached for the program that takes over from this one (after an
// update): it is told this process's id, so it waits for this one to end
// before it looks for a running widget, which would otherwise be this one.
bool start_successor(const std::filesystem::path& program);

// In a program started by start_successor: waits until the process it takes
// over from has ended (or is a zombie that holds nothing), at most
// `limit_ms`. Returns at once for a program started any other way.
void wait_for_predecessor(int limit_ms);

// False once the process `pid` has ended (or is a zombie that holds
// nothing any more).
bool process_is_running(int pid);

// This process's id.
int current_process_id();

// What an update set aside is named this prefix + the id of the process that
// set it aside + "." + a number; a later start removes it once that process
// has ended.
inline constexpr std::string_view kSetAsidePrefix = ".velmora-old.";

// Puts `new_file` in place of the program file `target` (in the same
// folder), also while `target` runs. Where a running program can be
// replaced, a rename over it (made executable). On Windows a running
// program cannot be overwritten or deleted, but it can be renamed: the old
// file is renamed aside (kSetAsidePrefix), then the new one moved in. False
// when it could not: `target` is then as it was.
bool replace_running_program(const std::filesystem::path& new_file,
                             const std::filesystem::path& target);

// The environment variable start_successor sets.
inline constexpr const char* kPredecessorVariable = "VELMORA_REPLACES_PID";

}  // namespace velmora
