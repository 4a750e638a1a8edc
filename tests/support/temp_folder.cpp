/*
 * Gives each test a scratch folder of its own under the system temp directory, named from the
 * running test and the process id, emptied on creation and removed on destruction. It also reads
 * fixture files whole.
 */
#include "support/temp_folder.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

std::string suite_prefix() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("velmora_") + (test ? test->test_suite_name() : "suite") + "_";
}

}  // namespace

TempFolder::TempFolder() : TempFolder(suite_prefix()) {}

TempFolder::TempFolder(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names carry "/": one folder level all the same.
    std::string name = test ? test->name() : "suite";
    for (char& c : name)
        if (c == '/') c = '_';
    path_ =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + name);
    // Clears anything left by an earlier run with the same pid and test name, so the folder always
    // starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VELMORA_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace velmora
