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

}  // namespace velmora
