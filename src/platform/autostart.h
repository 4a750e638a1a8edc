// Starting the widget with the user's session: the XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/app.velmora.Velmora.desktop) that desktops read
// at log-in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// Where the entry lives.
std::filesystem::path autostart_entry_path();

// True when the entry exists and starts the program: a desktop's own switch
// that hides it (Hidden=true, X-GNOME-Autostart-enabled=false) counts as off.
bool autostart_enabled(const std::filesystem::path& entry = autostart_entry_path());

// The entry's text for `program` (an absolute path), quoted as the desktop
// entry format wants it; nothing for a path no entry can hold (a line break).
std::optional<std::string> autostart_entry_text(const std::filesystem::path& program);

// Writes the entry for `program` (on) or removes it (off), creating the
// folder when needed; the entry is replaced whole, so a crash leaves the old
// one or the new one. False when nothing changed as asked.
bool set_autostart(bool on, const std::filesystem::path& program,
                   const std::filesystem::path& entry = autostart_entry_path());

}  // namespace velmora
