// The settings store on Windows is the registry under HKEY_CURRENT_USER; each test
// works below a branch of its own and removes it.
#include <gtest/gtest.h>

#include <string>

#include "platform/SettingsStore.h"

// After the project's headers (platform/win32/Win32Api.h explains why).
#include "platform/win32/Win32Api.h"

namespace velmora {
namespace {

class SettingsRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's branch. The
        // delete clears what a run with the same id left behind if it ended before TearDown; its
        // result is ignored because normally there is nothing to delete.
        root_ = "Software\\VelmoraTests\\" + std::to_string(::GetCurrentProcessId());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
    }
    void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str()); }
    // Asks the registry itself rather than SettingsStore, so the check does not lean on the class
    // under test. The key is taken relative to root_, and a failed open of whatever kind counts as
    // absent.
    bool RegistryKeyExists(const std::string& key) {
        HKEY opened = nullptr;
        const std::string full = root_ + "\\" + key;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, KEY_READ, &opened) != 0)
            return false;
        ::RegCloseKey(opened);
        return true;
    }
    std::string root_;
};

TEST_F(SettingsRegistryTest, TheRememberedPortIsAStringValueOfARealKey) {
    SettingsStore store(root_);
    EXPECT_FALSE(store.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    EXPECT_FALSE(RegistryKeyExists("Software\\Velmora\\Properties"));  // reading made nothing

    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteString("Com", "12");
    ASSERT_TRUE(RegistryKeyExists("Software\\Velmora\\Properties"));

    // What another program sees: a REG_SZ value "Com" holding "12".
    char text[16] = {};
    // Goes in as the buffer's capacity and comes back as the bytes stored.
    DWORD size = sizeof text;
    DWORD type = 0;
    const std::string key = root_ + "\\Software\\Velmora\\Properties";
    // RRF_RT_ANY lets a value of another type through, so a wrong type shows up in the check of
    // type below.
    ASSERT_EQ(::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "Com", RRF_RT_ANY, &type, text, &size),
              0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(text, "12");

    SettingsStore reader(root_);
    // Other case and a trailing backslash must still reach the key made above.
    ASSERT_TRUE(reader.OpenKeyReadOnly("software\\velmora\\properties\\"));
    EXPECT_TRUE(reader.ValueExists("COM"));  // names compare without case
    EXPECT_EQ(reader.ReadString("com"), "12");
    EXPECT_THROW(reader.WriteString("Com", "3"), ESettingsError);  // read-only
}

TEST_F(SettingsRegistryTest, AValueOfAnotherTypeIsAReadError) {
    SettingsStore store(root_);
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteInteger("Com", 3);
    EXPECT_EQ(store.GetValueType("Com"), SettingType::Number);
    EXPECT_EQ(store.ReadInteger("Com"), 3);
    EXPECT_THROW(store.ReadString("Com"), ESettingsError);
    // A missing value throws as well, rather than reading as empty text.
    EXPECT_THROW(store.ReadString("Missing"), ESettingsError);
    EXPECT_TRUE(store.DeleteValue("Com"));
    // The first delete removed the value, so a repeat reports false without throwing.
    EXPECT_FALSE(store.DeleteValue("Com"));
    EXPECT_FALSE(store.ValueExists("Com"));
}

}  // namespace
}  // namespace velmora
