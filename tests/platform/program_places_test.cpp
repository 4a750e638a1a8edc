// Where the program keeps its data and reads its overrides: beside itself
// when run from a folder it may write, in the user's XDG folders when
// installed.
#include "platform/program_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProgramPlacesTest : public TempFolderTest {
  protected:
    ScopedVariable config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
    ScopedVariable data_{"XDG_DATA_HOME", (folder_ / "data").string()};
};

TEST_F(ProgramPlacesTest, InstalledCopiesUseTheUsersFoldersOthersTheirRunFolder) {
    fs::create_directories(folder_ / "build-run");
    fs::create_directories(folder_ / "prefix/bin");
    fs::create_directories(folder_ / "prefix/share/velmora");
    fs::create_directories(folder_ / "bare/bin");
    struct Case {
        const char* run;
        bool installed;
    };
    const Case cases[] = {
        {"build-run", false},
        {"prefix/bin", true},
        // Only the shared files beside bin/ mark an installed tree.
        {"bare/bin", false},
        // Nothing can be written where the folder is missing.
        {"gone/bin", true},
    };
    for (const Case& c : cases) {
        const fs::path run = folder_ / c.run;
        const ProgramPlaces places = program_places_for(run);
        EXPECT_EQ(places.installed, c.installed) << c.run;
        EXPECT_EQ(places.run_folder, run) << c.run;
        if (c.installed) {
            EXPECT_EQ(places.data_folder, folder_ / "data/Velmora") << c.run;
            EXPECT_EQ(places.overrides_folder, folder_ / "config/Velmora") << c.run;
        } else {
            EXPECT_EQ(places.data_folder, run / "xt_qzt") << c.run;
            EXPECT_EQ(places.overrides_folder, run) << c.run;
        }
    }
    // A trailing separator names the same folder.
    EXPECT_TRUE(installed_layout(folder_ / "prefix/bin/"));
}

TEST_F(ProgramPlacesTest, DataHomeFallsBackToTheHomeFolder) {
    ScopedVariable home("HOME", folder_.string());
    EXPECT_EQ(data_home_folder(), folder_ / "data/Velmora");
    for (std::optional<std::string> unusable :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"relative/data"}}) {
        ScopedVariable data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(data_home_folder(), folder_ / ".local/share/Velmora");
    }
}

// Run as a user who may not write the run folder (as nobody, when the suite
// runs as root), the program counts as installed wherever it lies.
TEST_F(ProgramPlacesTest, AFolderTheUserCannotWriteCountsAsInstalled) {
    const fs::path run = folder_ / "read-only";
    fs::create_directories(run);
    ASSERT_EQ(::chmod(run.c_str(), 0555), 0);
    EXPECT_TRUE(folder_writable(folder_));
    EXPECT_FALSE(folder_writable(folder_ / "missing"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        ::_exit(!folder_writable(run) && program_places_for(run).installed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(run.c_str(), 0755);
}

}  // namespace
}  // namespace velmora
