// scripts/run.sh keeps the update demo's services up while the widget runs,
// across updates: it follows each program an update starts by the process id
// the updater hands over, since the replaced file's path no longer names it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {
namespace {

const std::string kHelpers = std::string(VELMORA_FIXTURES) + "/../../scripts/demo-helpers.sh";

// Runs a bash script with the demo helpers sourced; its standard output.
std::string run_with_helpers(const std::string& script) {
    const std::string command = "bash -c '. \"" + kHelpers + "\"; " + script + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "<popen failed>";
    std::string out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

TEST(RunScriptFollow, WaitsForEveryProgramAChainOfUpdatesStarts) {
    // a is started by the script; b takes over from a, c from b, each while
    // its predecessor still runs, as the updater does. An unrelated process
    // naming another pid is not followed.
    const std::string out = run_with_helpers(
        "sleep 0.3 & a=$!; "
        "VELMORA_REPLACES_PID=$a sleep 1 & b=$!; "
        "(sleep 0.5; VELMORA_REPLACES_PID=$b exec sleep 1.5) & c=$!; "
        "VELMORA_REPLACES_PID=999999 sleep 30 & other=$!; "
        "demo_follow_updates $a; "
        "kill -0 $b 2>/dev/null && echo b-running || echo b-ended; "
        "kill -0 $c 2>/dev/null && echo c-running || echo c-ended; "
        "[ \"$demo_followed_pid\" = \"$c\" ] && echo followed-c; "
        "kill $other");
    EXPECT_EQ(out, "b-ended\nc-ended\nfollowed-c\n");
}

TEST(RunScriptFollow, ReturnsAtOnceWithoutAnUpdate) {
    const std::string out =
        run_with_helpers("sleep 0.2 & a=$!; wait $a; demo_follow_updates $a; echo returned");
    EXPECT_EQ(out, "returned\n");
}

}  // namespace
}  // namespace velmora
