/*
 * Tests open_with_default_handler, which passes an address in program text to an opener. An opener
 * installed with set_address_opener receives it as UTF-8; otherwise xdg-open is found on PATH and
 * started with the address as its only argument, without a shell. Failures of that default path
 * reach the function given to set_open_failure_sink, possibly from another thread, while an
 * installed opener's outcome is never reported. Empty addresses, addresses starting with -, and
 * anything from a zero byte on are dropped. The fixture restores both hooks and PATH after each
 * test, and /proc shows whether every started process was reaped.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "data/program_text.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ShellOpenTest : public TempFolderTest {
  protected:
    void SetUp() override {
        // PATH is saved because tests replace it; an unset PATH comes back as empty.
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
    }
    void TearDown() override {
        // Clearing both hooks sends later tests back to the xdg-open path with no sink.
        set_address_opener({});
        set_open_failure_sink({});
        ::setenv("PATH", saved_path_.c_str(), 1);
    }

    std::string saved_path_;
};

// Processes whose parent is this one, zombies included.
int child_process_count() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may itself contain ) or spaces, so parsing starts after
        // the last ), where the state and then the parent id follow.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == ::getpid())
            ++count;
    }
    return count;
}

// Polls for something a started program does; the bound only keeps a broken
// build from hanging the suite.
template <typename Condition>
bool eventually(Condition condition) {
    // 6000 polls of 10 ms bound the wait at about a minute.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the bound runs out.
    return condition();
}

TEST_F(ShellOpenTest, InstalledOpenerReceivesUtf8) {
    std::vector<std::string> opened;
    set_address_opener([&opened](const std::string& address) { opened.push_back(address); });

    // The GBK-encoded address reaches the opener converted to UTF-8.
    open_with_default_handler(VELMORA_GBK("https://s.weibo.com/weibo/苹果发布会"));
    open_with_default_handler("");
    // Addresses starting with - are never passed on, so neither of these reaches the opener.
    open_with_default_handler("-x");
    open_with_default_handler("--help");
    // Program text ends at its first zero byte.
    open_with_default_handler(std::string("http://a.test/\0-ignored", 23));
    open_with_default_handler(std::string("\0http://a.test/", 15));

    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://s.weibo.com/weibo/苹果发布会", "http://a.test/"}));
}

TEST_F(ShellOpenTest, DefaultOpenerPassesTheAddressAsOneArgumentWithoutAShell) {
    const fs::path bin = folder_ / "bin";
    const fs::path out = folder_ / "argv.txt";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        // The script writes the argument count and first argument to a temporary and then renames
        // it, so the test never reads a half-written file.
        script << "#!/bin/sh\n"
               << "printf '%s\\n%s' \"$#\" \"$1\" > '" << out.string() << ".tmp' && mv '"
               << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);

    const std::string marker = (folder_ / "pwned").string();
    // If a shell saw this address, $(...) or ; would create the marker; passed as one argument
    // they remain literal text.
    const std::string address = "http://a.test/?q=中文&x=$(touch " + marker + "); touch " + marker;
    open_with_default_handler(gbk_from_utf8(address));

    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    // Exactly one argument, holding the UTF-8 form of the address.
    EXPECT_EQ(read_whole_file(out), "1\n" + address);
    EXPECT_FALSE(fs::exists(marker));
    // xdg-open has ended and been collected: no zombie is left behind.
    EXPECT_TRUE(eventually([] { return child_process_count() == 0; }));
}

// The addresses the failure sink was told of, from whichever thread.
class FailureRecord {
  public:
    FailureRecord() {
        // The sink may run on another thread, so every access to failed_ takes mutex_.
        set_open_failure_sink([this](const std::string& address) {
            std::lock_guard lock(mutex_);
            failed_.push_back(address);
        });
    }
    std::vector<std::string> failed() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so callers never touch failed_ directly.
        return failed_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> failed_;
};

TEST_F(ShellOpenTest, WithoutXdgOpenNothingStartsAndTheFailureIsTold) {
    FailureRecord record;
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    open_with_default_handler("http://a.test/");
    // The failure is already reported when the call returns, since nothing was started.
    EXPECT_EQ(child_process_count(), 0);
    EXPECT_EQ(record.failed(), std::vector<std::string>{"http://a.test/"});
}

TEST_F(ShellOpenTest, AnXdgOpenThatFindsNoBrowserIsToldAndOneThatOpensIsNot) {
    FailureRecord record;
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    // xdg-open's own codes: 3 when no tool (no browser) is found, 0 when opened.
    auto install = [&](int code) {
        const fs::path script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nexit " << code << "\n";
        fs::permissions(script, fs::perms::owner_all);
    };
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);

    install(3);
    open_with_default_handler("http://a.test/none");
    // The exit code arrives after the call returns, so the report is awaited.
    ASSERT_TRUE(eventually([&] { return record.failed().size() == 1; }));
    EXPECT_EQ(record.failed()[0], "http://a.test/none");

    install(0);
    open_with_default_handler("http://a.test/fine");
    // Exit code 0 is not a failure: once the child is reaped, the count is still 1.
    EXPECT_TRUE(eventually([] { return child_process_count() == 0; }));
    EXPECT_EQ(record.failed().size(), 1u);

    // An installed opener is the caller's business: nothing is told.
    set_address_opener([](const std::string&) {});
    ::setenv("PATH", "/nonexistent", 1);
    // PATH leads nowhere, yet with an opener installed no failure is reported.
    open_with_default_handler("http://a.test/installed");
    EXPECT_EQ(record.failed().size(), 1u);
}

}  // namespace
}  // namespace velmora
