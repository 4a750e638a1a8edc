// The store of a Windows program is the registry itself (here Wine's, in the
// test prefix): values go to HKEY_CURRENT_USER, which a normal user can
// write, and HKEY_LOCAL_MACHINE still answers for what is missing there.
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <gtest/gtest.h>

#include "data/program_text.h"
#include "platform/registry_store.h"

namespace velmora {
namespace {

// A key of its own per test run, removed from both hives afterwards.
class SystemRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        wide_key_ = L"Software\\VelmoraTest" + std::to_wstring(GetCurrentProcessId());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide_key_.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide_key_.c_str());
    }
    std::string key() const { return std::string(wide_key_.begin(), wide_key_.end()); }
    void set_machine_value(const wchar_t* name, const std::wstring& value) {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide_key_.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
    }
    std::wstring user_value(const wchar_t* name) {
        wchar_t value[256] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, wide_key_.c_str(), name, RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS)
            return L"<missing>";
        return value;
    }
    std::wstring wide_key_;
};

TEST_F(SystemRegistry, DefaultStoreIsTheRegistryNotAFile) {
    EXPECT_TRUE(RegistryStore().file().empty());
}

TEST_F(SystemRegistry, WritesGoToTheCurrentUserAndReadBackAsProgramText) {
    RegistryStore store;
    EXPECT_EQ(store.read_text(key(), "Exoneration"), "");
    ASSERT_TRUE(store.write_text(key(), "Exoneration", "1"));
    ASSERT_TRUE(store.write_text(key(), VELMORA_GBK("首次"), VELMORA_GBK("已同意")));
    EXPECT_EQ(user_value(L"Exoneration"), L"1");
    EXPECT_EQ(user_value(L"\u9996\u6B21"), L"\u5DF2\u540C\u610F");
    EXPECT_EQ(RegistryStore().read_text(key(), "Exoneration"), "1");
    EXPECT_EQ(RegistryStore().read_text(key(), VELMORA_GBK("首次")), VELMORA_GBK("已同意"));
    // Text that would not read back as one value is refused.
    EXPECT_FALSE(store.write_text(key(), "Exoneration", "1\r\n2"));
    EXPECT_FALSE(store.write_text(key(), "", "1"));
    EXPECT_EQ(store.read_text(key(), "Exoneration"), "1");
}

TEST_F(SystemRegistry, MachineValuesAnswerWhatTheUserHasNot) {
    set_machine_value(L"Exoneration", L"1");
    RegistryStore store;
    EXPECT_EQ(store.read_text(key(), "Exoneration"), "1");
    // The user's own value wins once written, and the machine's stays.
    ASSERT_TRUE(store.write_text(key(), "Exoneration", "0"));
    EXPECT_EQ(store.read_text(key(), "Exoneration"), "0");
}

}  // namespace
}  // namespace velmora
