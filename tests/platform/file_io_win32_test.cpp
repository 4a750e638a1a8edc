// The Windows side of whole-file reads and atomic writes: wide names, a
// reader holding the file open, a killed writer's leftovers and what is not
// a small regular file.
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FileIoWin32Test : public TempFolderTest {
  protected:
    std::vector<std::wstring> entries() const {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().wstring());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The id of a process that has ended: a child started and waited for.
DWORD ended_process_id() {
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return 0;
    WaitForSingleObject(process.hProcess, 30000);
    const DWORD id = process.dwProcessId;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return id;
}

TEST_F(FileIoWin32Test, WideNamesRoundTripAndReplaceLeavingOnlyTheTarget) {
    const fs::path file = folder_ / L"设置 文件.ini";
    const std::string binary("\x00\x01\xFF|\r\n\x00", 7);
    ASSERT_TRUE(write_file_atomically(file, binary));
    EXPECT_EQ(read_whole_file(file), binary);
    ASSERT_TRUE(write_file_atomically(file, "shorter"));
    EXPECT_EQ(read_whole_file(file), "shorter");
    EXPECT_EQ(entries(), std::vector<std::wstring>{L"设置 文件.ini"});
}

// Windows cannot replace a file someone holds open; scanners and indexers
// hold files for moments, so the save waits a little for them.
TEST_F(FileIoWin32Test, ABriefHolderDelaysTheReplaceALongOneFailsIt) {
    const fs::path file = folder_ / "newqz.ini";
    ASSERT_TRUE(write_file_atomically(file, "first"));
    HANDLE brief = CreateFileW(file.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(brief, INVALID_HANDLE_VALUE);
    std::thread release([brief] {
        Sleep(200);
        CloseHandle(brief);
    });
    EXPECT_TRUE(write_file_atomically(file, "second"));
    release.join();
    EXPECT_EQ(read_whole_file(file), "second");

    // A holder that stays: the save fails, the old file stays whole and no
    // temporary is left beside it.
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_file_atomically(file, "third"));
    CloseHandle(holder);
    EXPECT_EQ(read_whole_file(file), "second");
    EXPECT_EQ(entries(), std::vector<std::wstring>{L"newqz.ini"});
}

TEST_F(FileIoWin32Test, FailedWritesLeaveNothingBehind) {
    EXPECT_FALSE(write_file_atomically(folder_ / "missing" / "newqz.ini", "data"));
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    fs::create_directory(folder_ / "taken");
    EXPECT_FALSE(write_file_atomically(folder_ / "taken", "data"));
    EXPECT_TRUE(fs::is_directory(folder_ / "taken"));
    EXPECT_EQ(entries(), std::vector<std::wstring>{L"taken"});
    EXPECT_FALSE(write_file_atomically("", "data"));
}

TEST_F(FileIoWin32Test, TheNextSaveClearsTemporariesOfEndedWritersOnly) {
    const fs::path file = folder_ / "newqz.ini";
    const DWORD ended = ended_process_id();
    ASSERT_NE(ended, 0u);
    const std::wstring stale = L"newqz.ini.tmp-" + std::to_wstring(ended) + L"-1-2";
    const std::wstring live = L"newqz.ini.tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-9-9";
    const std::wstring other = L"other.ini.tmp-" + std::to_wstring(ended) + L"-0-0";
    for (const std::wstring& name : {stale, live, other})
        ASSERT_TRUE(write_file_atomically(folder_ / name, "x"));
    ASSERT_TRUE(write_file_atomically(file, "final"));
    std::vector<std::wstring> expected{L"newqz.ini", live, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

TEST_F(FileIoWin32Test, ReadRefusesWhatIsNotASmallRegularFile) {
    EXPECT_EQ(read_whole_file(folder_ / "missing"), std::nullopt);
    EXPECT_EQ(read_whole_file(folder_), std::nullopt);
    EXPECT_EQ(read_whole_file(L"NUL"), std::nullopt);
    const fs::path large = folder_ / "large";
    ASSERT_TRUE(write_file_atomically(large, "x"));
    fs::resize_file(large, kMaxReadFileSize + 1);
    EXPECT_EQ(read_whole_file(large), std::nullopt);
}

}  // namespace
}  // namespace velmora
