// A configuration folder (what XDG_CONFIG_HOME names) whose profile has the
// agreement accepted, so a program started on it goes straight to its main
// window.
#pragma once

#include <filesystem>
#include <fstream>

namespace velmora::testing {

inline void write_accepted_profile(const std::filesystem::path& config_home) {
    const auto profile = config_home / "Velmora";
    std::filesystem::create_directories(profile);
    std::ofstream(profile / "registry.ini") << "[Software\\Velmoraxt]\r\nExoneration=2\r\n";
}

}  // namespace velmora::testing
