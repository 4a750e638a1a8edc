#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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

// Writers killed at random moments: the file always holds one whole version,
// and the next save clears the temporaries killed writers left, but not those
// of a writer that is still running.
TEST_F(FileIoTest, KilledWritersLeaveAWholeFileAndTheNextSaveClearsUp) {
    const fs::path file = folder_ / "newqz.ini";
    const std::string first(256 * 1024, 'a');
    const std::string second(256 * 1024, 'b');
    ASSERT_TRUE(write_file_atomically(file, first));
    const std::string live = "newqz.ini.tmp-" + std::to_string(::getppid()) + "-0-0";
    ASSERT_TRUE(write_file_atomically(folder_ / live, "live"));
    const std::string other = "other.ini.tmp-999999999-0-0";  // another file's
    ASSERT_TRUE(write_file_atomically(folder_ / other, "other"));
    for (int round = 0; round < 60; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) write_file_atomically(file, i % 2 ? first : second);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 97 * (round % 23)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::optional<std::string> content = read_whole_file(file);
        ASSERT_TRUE(content == first || content == second) << "round " << round;
    }
    // One stale temporary for certain, whatever the kills above hit.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    ASSERT_TRUE(
        write_file_atomically(folder_ / ("newqz.ini.tmp-" + std::to_string(gone) + "-1-2"), "x"));

    ASSERT_TRUE(write_file_atomically(file, "final"));
    EXPECT_EQ(read_whole_file(file), "final");
    std::vector<std::string> expected{"newqz.ini", live, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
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
