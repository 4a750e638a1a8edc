#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public TempFolderTest {
  protected:
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileIoTest, RoundTripAndReplace) {
    const fs::path file = folder_ / "newqz.ini";
    const std::string binary("\x00\x01\xFF|\r\n\x00", 7);
    ASSERT_TRUE(write_file_atomically(file, binary));
    EXPECT_EQ(read_whole_file(file), binary);

    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomically(file, "shorter"));
    EXPECT_EQ(read_whole_file(file), "shorter");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(write_file_atomically(file, ""));
    EXPECT_EQ(read_whole_file(file), "");
    // Only the target remains: no temporary file is left next to it.
    EXPECT_EQ(entries(), std::vector<std::string>{"newqz.ini"});
}

TEST_F(FileIoTest, FailedWritesLeaveNothingBehind) {
    EXPECT_FALSE(write_file_atomically(folder_ / "missing" / "newqz.ini", "data"));
    EXPECT_FALSE(fs::exists(folder_ / "missing"));

    // The rename cannot replace a folder: the folder stays, the temporary goes.
    fs::create_directory(folder_ / "taken");
    EXPECT_FALSE(write_file_atomically(folder_ / "taken", "data"));
    EXPECT_TRUE(fs::is_directory(folder_ / "taken"));
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});

    EXPECT_FALSE(write_file_atomically("", "data"));
}

TEST_F(FileIoTest, ReadRefusesWhatIsNotASmallRegularFile) {
    EXPECT_EQ(read_whole_file(folder_ / "missing"), std::nullopt);
    EXPECT_EQ(read_whole_file(folder_), std::nullopt);

    // A FIFO without a writer must not block the reader.
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_whole_file(fifo), std::nullopt);

    const fs::path large = folder_ / "large";
    ASSERT_TRUE(write_file_atomically(large, "x"));
    fs::resize_file(large, kMaxReadFileSize + 1);  // sparse, cheap to make
    EXPECT_EQ(read_whole_file(large), std::nullopt);
}

}  // namespace
}  // namespace velmora
