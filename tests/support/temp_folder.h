// Test helpers for real files: a fresh folder per test and the reply
// samples of tests/fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora {

// An empty folder named after the running test, removed again at the end.
class TempFolder {
  public:
    // "velmora_" + the suite's name + "_" + process id + "_" + the test's name.
    TempFolder();
    // `prefix` + process id + "_" + the test's name.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A suite whose every case works in a fresh folder of its own, `folder_`,
// removed after the case (after the suite's own members are gone). `Suite`
// is the fixture it builds on.
template <typename Suite = ::testing::Test>
class WithTempFolder : public Suite {
  protected:
    TempFolder temp_;
    const std::filesystem::path folder_ = temp_.path();
};
using TempFolderTest = WithTempFolder<>;

// The bytes of a file in tests/fixtures; empty when it is missing.
std::string read_fixture(const std::string& name);

}  // namespace velmora
