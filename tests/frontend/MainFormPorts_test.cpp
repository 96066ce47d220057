// The main window's port, as both front ends see it: which ports exist, the COM
// number remembered in the settings store, and the number in the combo box's text.
#include "frontend/MainFormPorts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/SettingsStore.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

class MainFormPortsTest : public ::testing::Test {
  protected:
    MainFormPortsTest() : savedTitle_(Application().Title()) {
        // A title of its own keeps the remembered number apart from the program's.
        Application().SetTitle("VelmoraMainFormPortsTest");
    }
    ~MainFormPortsTest() override {
        SettingsStore store;
        if (store.OpenKey("Software\\VelmoraMainFormPortsTest\\Properties", false))
            store.DeleteValue("Com");
        Application().SetTitle(savedTitle_);
    }
    void Store(const std::string& text) {
        SettingsStore store;
        ASSERT_TRUE(store.OpenKey("Software\\VelmoraMainFormPortsTest\\Properties", true));
        store.WriteString("Com", text);
    }

    VirtualSerialPorts ports;  // a private settings folder and COM links
    std::string savedTitle_;
};

TEST_F(MainFormPortsTest, APortExistsWhenItOpensOrSomeoneHoldsIt) {
    ports.Add(3);
    EXPECT_TRUE(MainFormPortExists(3));
    EXPECT_FALSE(MainFormPortExists(4));
    EXPECT_FALSE(MainFormPortExists(0));
    EXPECT_EQ(ComPortName(3), "COM3");
    EXPECT_EQ(PortOpenFailedText(12), "COM12 port already open or doesn't exist!");
}

TEST_F(MainFormPortsTest, TheRememberedNumber) {
    EXPECT_EQ(ReadStoredComNumber(), 0);  // nothing stored
    WriteStoredComNumber(7);
    EXPECT_EQ(ReadStoredComNumber(), 7);
    // Text that is not a decimal integer reads as no port.
    for (const char* text : {"", "COM7", "7x", "99999999999"}) {
        Store(text);
        EXPECT_EQ(ReadStoredComNumber(), 0) << '"' << text << '"';
    }
    Store(" 12 ");
    EXPECT_EQ(ReadStoredComNumber(), 12);
}

TEST_F(MainFormPortsTest, TheNumberInTheComboBoxText) {
    EXPECT_EQ(ComNumberFromText("COM12"), 12);
    EXPECT_EQ(ComNumberFromText("COM1"), 1);
    for (const char* text : {"COM", "", "COMx", "COM1 2"})
        EXPECT_THROW(ComNumberFromText(text), EConvertError) << '"' << text << '"';
}

}  // namespace
}  // namespace velmora::test
