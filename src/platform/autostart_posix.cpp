#include "platform/autostart.h"

#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"
#include "platform/user_paths.h"

namespace velmora {
namespace {

// Characters the Exec key takes as they are; anything else is quoted.
bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ',';
}

// One Exec argument: quoted when needed, with ", `, $ and \ escaped inside
// the quotes, % doubled, and every backslash escaped once more for the
// string value the key is.
std::optional<std::string> exec_argument(const std::string& argument) {
    bool needs_quotes = argument.empty();
    for (char c : argument) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        if (!plain(c)) needs_quotes = true;
    }
    if (!needs_quotes) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "\"";
}

// The value of `key` in the [Desktop Entry] group, if present.
std::optional<std::string> entry_value(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    bool in_group = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name != key) continue;
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        return line.substr(start);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path autostart_entry_path() {
    return config_folder().parent_path() / "autostart" / "app.velmora.Velmora.desktop";
}

bool autostart_enabled(const std::filesystem::path& entry) {
    const std::optional<std::string> text = read_whole_file(entry);
    if (!text) return false;
    if (entry_value(*text, "Hidden") == "true") return false;
    if (entry_value(*text, "X-GNOME-Autostart-enabled") == "false") return false;
    return entry_value(*text, "Exec").has_value();
}

std::optional<std::string> autostart_entry_text(const std::filesystem::path& program) {
    const std::optional<std::string> exec = exec_argument(program.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Comment=Trending lists of Weibo, Baidu, Toutiao and Douyin in one small window\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=velmora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool set_autostart(bool on, const std::filesystem::path& program,
                   const std::filesystem::path& entry) {
    std::error_code error;
    if (!on) {
        std::filesystem::remove(entry, error);
        return !error && !std::filesystem::exists(entry, error);
    }
    const std::optional<std::string> text = autostart_entry_text(program);
    if (!text) return false;
    std::filesystem::create_directories(entry.parent_path(), error);
    return write_file_atomically(entry, *text);
}

}  // namespace velmora
