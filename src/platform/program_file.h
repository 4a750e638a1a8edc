// The program file of this platform and starting it on its own: the file a
// direct update downloads and the one started after an update.
#pragma once

#include <filesystem>
#include <string>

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

// The environment variable start_successor sets.
inline constexpr const char* kPredecessorVariable = "VELMORA_REPLACES_PID";

}  // namespace velmora
