#include "platform/program_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ProgramFileTest = TempFolderTest;

// The started program reports what it was told, so an update's restart can
// wait for the updating process instead of handing itself to it.
TEST_F(ProgramFileTest, SuccessorIsToldWhomItReplaces) {
    const fs::path report = folder_ / "report";
    const fs::path program = folder_ / "with space 'quote";
    ASSERT_TRUE(write_file_atomically(
        program, "#!/bin/sh\nprintf '%s' \"$" + std::string(kPredecessorVariable) + "\" >\"" +
                     report.string() + ".tmp\" && mv \"" + report.string() + ".tmp\" \"" +
                     report.string() + "\"\n"));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    ASSERT_TRUE(start_successor(program));
    for (int i = 0; i < 500 && !fs::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_whole_file(report).value_or("missing"), std::to_string(::getpid()));
    EXPECT_FALSE(start_successor(folder_ / "no such program"));
}

TEST(ProgramFile, WaitsUntilThePredecessorHasEndedEvenUnreaped) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    ::setenv(kPredecessorVariable, std::to_string(child).c_str(), 1);
    // The child stays a zombie until it is reaped below: it holds nothing.
    wait_for_predecessor(60000);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), child) << "returned while it still ran";
    EXPECT_EQ(std::getenv(kPredecessorVariable), nullptr);
}

TEST(ProgramFile, UnusableMarkersAreDroppedWithoutWaiting) {
    for (const std::string& text : std::initializer_list<std::string>{
             "", "abc", "12x", "0", "1", "-5", std::to_string(::getpid())}) {
        ::setenv(kPredecessorVariable, text.c_str(), 1);
        wait_for_predecessor(60000);
        EXPECT_EQ(std::getenv(kPredecessorVariable), nullptr) << text;
    }
    wait_for_predecessor(60000);  // no marker at all
}

}  // namespace
}  // namespace velmora
