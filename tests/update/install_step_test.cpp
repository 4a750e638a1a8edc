#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/program_file.h"
#include "support/temp_folder.h"
#include "support/zip_writer.h"
#include "update/update_leftovers.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
// Where a running program's file cannot be overwritten (Windows, whose
// paths are the wide ones), it is set aside instead.
constexpr bool kSetAside = std::is_same_v<fs::path::value_type, wchar_t>;

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Waits for `ready`; a guard against a hang, far beyond what a start takes.
bool eventually(const std::function<bool()>& ready) {
    for (int wait = 0; wait < 3000; ++wait) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// The process ids of the "started." files.
std::vector<int> started(const fs::path& folder) {
    std::vector<int> ids;
    for (const std::string& name : names_starting(folder, "started."))
        ids.push_back(std::stoi(name.substr(8)));
    return ids;
}

class InstallStep : public TempFolderTest {
  protected:
    void SetUp() override {
        helper_ = content_of(VELMORA_INSTALL_HELPER);
        ASSERT_FALSE(helper_.empty());
        // Bytes after the image change the file, not the program.
        write(program_, helper_ + "old");
        fs::permissions(program_, fs::perms(0755));
        write(folder_ / "replace", "");
    }

    std::string helper_;
    const fs::path program_ = folder_ / program_file_name("Velmora");
};

TEST_F(InstallStep, ARunningProgramIsReplacedTheNewOneStartsAndTheOldFileGoesAtTheNextStart) {
    write(folder_ / "new-program", helper_ + "new");
    ASSERT_TRUE(start_detached(program_));
    ASSERT_TRUE(eventually([&] { return fs::exists(folder_ / "replaced"); }));
    EXPECT_EQ(content_of(folder_ / "replaced"), "yes");
    EXPECT_EQ(content_of(program_), helper_ + "new");
    const std::vector<int> old_process = started(folder_);
    ASSERT_EQ(old_process.size(), 1u);
    EXPECT_TRUE(process_is_running(old_process[0]));

    const std::string old_prefix =
        std::string(kSetAsidePrefix) + std::to_string(old_process[0]) + ".";
    const std::vector<std::string> aside = names_starting(folder_, kSetAsidePrefix);
    if (kSetAside) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].rfind(old_prefix, 0), 0u) << aside[0];
        EXPECT_EQ(content_of(folder_ / aside[0]), helper_ + "old");
    } else {
        EXPECT_TRUE(aside.empty());
    }
    // While the old program runs, a start leaves its file alone.
    remove_stale_update_files(folder_);
    EXPECT_EQ(names_starting(folder_, kSetAsidePrefix), aside);

    // The old program starts the new one and ends; the new one removes the
    // old file once the old program has ended.
    write(folder_ / "go", "");
    ASSERT_TRUE(eventually([&] { return names_starting(folder_, "done.").size() == 2; }));
    const std::vector<int> both = started(folder_);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    EXPECT_TRUE(names_starting(folder_, kSetAsidePrefix).empty());
    EXPECT_EQ(content_of(program_), helper_ + "new");
}

// The package path: an archive holding the program unpacks over the running
// one.
TEST_F(InstallStep, AnUnpackOverTheRunningProgramLeavesItsOldFileToTheNextStart) {
    fs::remove(folder_ / "replace");
    ASSERT_TRUE(testing::write_zip(
        folder_ / "unpack",
        {{program_.filename().string(), helper_ + "new", 0100755}, {"readme.txt", "new"}}));
    ASSERT_TRUE(start_detached(program_));
    ASSERT_TRUE(eventually([&] { return fs::exists(folder_ / "replaced"); }));
    EXPECT_EQ(content_of(folder_ / "replaced"), "yes");
    EXPECT_EQ(content_of(program_), helper_ + "new");
    EXPECT_EQ(content_of(folder_ / "readme.txt"), "new");
    const std::vector<int> old_process = started(folder_);
    ASSERT_EQ(old_process.size(), 1u);
    // The unpack's own work folders are gone; only the running program's
    // old file waits, under the name a later start removes.
    EXPECT_TRUE(names_starting(folder_, ".velmora-replaced.").empty());
    EXPECT_TRUE(names_starting(folder_, kUnpackFolderPrefix).empty());
    const std::vector<std::string> aside = names_starting(folder_, kSetAsidePrefix);
    if (kSetAside) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].rfind(std::string(kSetAsidePrefix) + std::to_string(old_process[0]), 0),
                  0u)
            << aside[0];
        EXPECT_EQ(content_of(folder_ / aside[0]), helper_ + "old");
    } else {
        EXPECT_TRUE(aside.empty());
    }
    write(folder_ / "go", "");
    ASSERT_TRUE(eventually([&] { return names_starting(folder_, "done.").size() == 2; }));
    EXPECT_TRUE(names_starting(folder_, kSetAsidePrefix).empty());
    EXPECT_EQ(content_of(program_), helper_ + "new");
}

TEST_F(InstallStep, AFailedReplaceLeavesTheOldProgramInPlace) {
    // Nothing to put in place: the running program stays as it was and no
    // successor starts.
    ASSERT_TRUE(start_detached(program_));
    ASSERT_TRUE(eventually([&] { return fs::exists(folder_ / "replaced"); }));
    EXPECT_EQ(content_of(folder_ / "replaced"), "no");
    EXPECT_EQ(content_of(program_), helper_ + "old");
    EXPECT_TRUE(names_starting(folder_, kSetAsidePrefix).empty());
    write(folder_ / "go", "");
    ASSERT_TRUE(eventually([&] { return !names_starting(folder_, "done.").empty(); }));
    EXPECT_EQ(started(folder_).size(), 1u);

    // Not running, a folder in the way: the same.
    fs::create_directories(folder_ / "new-folder");
    EXPECT_FALSE(replace_running_program(folder_ / "new-folder", program_));
    write(folder_ / "in-the-way", helper_ + "new");
    const fs::path folder_program = folder_ / "folder-program";
    fs::create_directories(folder_program);
    EXPECT_FALSE(replace_running_program(folder_ / "in-the-way", folder_program));
    EXPECT_TRUE(fs::is_directory(folder_program));
    EXPECT_EQ(content_of(program_), helper_ + "old");
    EXPECT_TRUE(names_starting(folder_, kSetAsidePrefix).empty());
}

}  // namespace
}  // namespace velmora
