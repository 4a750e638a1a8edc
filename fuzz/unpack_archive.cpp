// The update archive's unpack on any archive bytes, into a run folder that
// holds earlier files, a link to a folder beside it and a link to a file
// there. Checked on every input: nothing outside the run folder appears or
// changes; a failed unpack leaves the run folder exactly as it was; a
// completed one changes or adds only what it reports written, loses no
// earlier file and leaves no work folder behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "update/safe_unpack.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    fs::path root;     // everything below is checked
    fs::path run;      // the destination
    fs::path outside;  // beside it, reached through links
    fs::path archive;
};

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name below `folder` (links not followed) with its kind, content or
// link target, and permission bits.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        ::lstat(item.path().c_str(), &status);
        const std::string mode = " " + std::to_string(status.st_mode & 07777);
        std::string& value = items[item.path().lexically_relative(folder).string()];
        if (S_ISLNK(status.st_mode)) {
            value = "link " + fs::read_symlink(item.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            value = "folder" + mode;
        } else {
            value = "file " + content_of(item.path()) + mode;
        }
    }
    return items;
}

void fail(const char* what, const std::string& name = {}) {
    std::fprintf(stderr, "unpack_archive oracle: %s %s\n", what, name.c_str());
    std::abort();
}

// libFuzzer ends without running exit handlers, so each run removes the
// folders of runs whose process is gone.
void remove_folders_of_ended_runs(const fs::path& base, const std::string& prefix) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(base, error)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(item.path(), error);
    }
}

const Place& place() {
    static const Place made = [] {
        // A memory file system where there is one: the unpack syncs every
        // file it writes.
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
        const std::string prefix = "velmora_fuzz_unpack_";
        remove_folders_of_ended_runs(base, prefix);
        const fs::path root = base / (prefix + std::to_string(::getpid()));
        fs::remove_all(root, error);
        if (!fs::create_directory(root, error)) fail("no temporary folder");
        Place p{root, root / "box" / "run", root / "box" / "outside", root / "pkg.zip"};
        fs::create_directories(p.outside / "deeper");
        write(p.outside / "keep", "outside file");
        write(p.outside / "deeper" / "velmora", "outside program");
        return p;
    }();
    return made;
}

void reset_run(const Place& p) {
    fs::remove_all(p.run);
    fs::create_directories(p.run / "data");
    write(p.run / "velmora", "old program");
    write(p.run / "data" / "mine", "the user's");
    write(p.run / "readme.txt", "old readme");
    ::chmod((p.run / "velmora").c_str(), 0755);
    fs::create_directory_symlink(p.outside, p.run / "plugins");
    fs::create_directory_symlink("../outside/deeper", p.run / "data" / "lib");
    fs::create_symlink(p.outside / "keep", p.run / "settings.ini");
}

// Everything below the root except the run folder and the archive.
std::map<std::string, std::string> around_run(const Place& p) {
    auto items = snapshot(p.root);
    items.erase(fs::relative(p.archive, p.root).string());
    const std::string run = fs::relative(p.run, p.root).string();
    for (auto item = items.begin(); item != items.end();) {
        if (item->first == run || item->first.rfind(run + "/", 0) == 0) {
            item = items.erase(item);
        } else {
            ++item;
        }
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Place& p = place();
    reset_run(p);
    write(p.archive, velmora::fuzz::whole(data, size));
    static const auto expected_around = around_run(p);
    const auto before = snapshot(p.run);

    velmora::UnpackOptions options;
    options.program_file = "velmora";
    // Tiny caps keep every run fast.
    options.limits.max_total_bytes = 256 * 1024;
    options.limits.ratio_free_bytes = 16 * 1024;
    options.limits.max_entries = 64;
    int last_percent = -1;
    const velmora::UnpackReport report = velmora::unpack_archive(
        p.archive, p.run,
        [&](int percent, const std::string&, const std::string&) {
            if (percent < last_percent || percent < 0 || percent > 100) fail("progress", "");
            last_percent = percent;
        },
        options);

    if (around_run(p) != expected_around) fail("something outside the run folder changed");
    const auto after = snapshot(p.run);
    for (const auto& [name, value] : after)
        if (name.rfind(".velmora-unpack.", 0) == 0 || name.rfind(".velmora-replaced.", 0) == 0)
            fail("work folder left behind:", name);
    if (!report.complete) {
        if (!report.written.empty()) fail("a failed unpack reports written files");
        if (after != before) fail("a failed unpack changed the run folder");
        return 0;
    }
    if (last_percent != 100) fail("completed without reaching 100");
    std::set<std::string> written(report.written.begin(), report.written.end());
    std::set<std::string> written_folders;
    for (const std::string& name : written) {
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            written_folders.insert(name.substr(0, slash));
        const auto found = after.find(name);
        if (found == after.end() || found->second.rfind("file ", 0) != 0)
            fail("a written file is not a file in place:", name);
        const auto mode = found->second.substr(found->second.rfind(' ') + 1);
        if (mode != "420" && mode != "493") fail("written with an unexpected mode:", name);
        if (name == "velmora" && mode != "493") fail("the program is not executable");
    }
    for (const auto& [name, value] : before) {
        const auto found = after.find(name);
        if (found == after.end()) fail("an earlier file was lost:", name);
        if (found->second != value && !written.count(name))
            fail("an earlier file changed without being replaced:", name);
    }
    for (const auto& [name, value] : after)
        if (!before.count(name) && !written.count(name) && !written_folders.count(name))
            fail("an unreported name appeared:", name);
    return 0;
}
