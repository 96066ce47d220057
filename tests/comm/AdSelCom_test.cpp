// The port selection dialog's logic: probing ports and reading the choice.
#include "comm/AdSelCom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "comm/AwUser.h"
#include "platform/Exceptions.h"
#include "platform/SerialDevice.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

// Puts both switches back whatever a test did with them.
class SelectPortTest : public testing::Test {
  protected:
    ~SelectPortTest() override {
        ProbeWithDispatcher = true;
        InUseCountsAsAvailable = true;
    }
    static std::size_t LiveDispatchers() {
        CriticalSectionGuard table(TableLock());
        std::size_t n = 0;
        for (auto* d : DispatcherTable()) n += d != nullptr;
        return n;
    }
    test::VirtualSerialPorts ports_;
};

TEST_F(SelectPortTest, IsPortAvailableUnderBothSwitches) {
    ports_.Add(2);
    ports_.Add(9);
    SerialDevice holder;  // someone else holds COM9
    ASSERT_TRUE(holder.Open(9));

    struct Row {
        bool probeWithDispatcher;
        bool inUseCounts;
        unsigned port;
        bool expected;
    };
    const Row rows[] = {
        // A free port, a missing one, one held by someone else, and 0.
        {true, true, 2, true},   {true, true, 3, false},   {true, true, 9, true},
        {true, true, 0, false},  {true, false, 9, false},  {true, false, 2, true},
        {false, true, 2, true},  {false, true, 3, false},  {false, true, 9, true},
        {false, true, 0, false}, {false, false, 9, false}, {false, false, 2, true},
    };
    for (const Row& row : rows) {
        ProbeWithDispatcher = row.probeWithDispatcher;
        InUseCountsAsAvailable = row.inUseCounts;
        EXPECT_EQ(IsPortAvailable(row.port), row.expected)
            << "port " << row.port << " dispatcher " << row.probeWithDispatcher << " in use counts "
            << row.inUseCounts;
        // The probe gives its table slot back, and leaves a free port free.
        EXPECT_EQ(LiveDispatchers(), 0u);
    }
    SerialDevice after;
    EXPECT_TRUE(after.Open(2)) << "the probe left COM2 open";
}

TEST_F(SelectPortTest, FormListsAvailablePortsAscendingAndReadsTheChoice) {
    ports_.Add(12);
    ports_.Add(3);
    SerialDevice holder;
    ports_.Add(40);
    ASSERT_TRUE(holder.Open(40));  // in use, still listed

    TComSelectForm form(nullptr);
    EXPECT_EQ(form.DialogName(), "TComSelectForm");
    EXPECT_EQ(form.Caption, "Select Port");
    EXPECT_EQ(form.PortsComboBox.Items, (std::vector<std::string>{"COM3", "COM12", "COM40"}));
    EXPECT_EQ(form.PortsComboBox.ItemIndex, 0);
    EXPECT_EQ(form.SelectedComNumber(), 3);
    form.PortsComboBox.ItemIndex = 1;
    EXPECT_EQ(form.SelectedComNumber(), 12);
    form.PortsComboBox.ItemIndex = 2;
    EXPECT_EQ(form.SelectedComNumber(), 40);
    EXPECT_TRUE(form.OkBtn.Default);
    EXPECT_EQ(form.OkBtn.ModalResult, mrOk);
    EXPECT_EQ(form.AbortBtn.ModalResult, mrAbort);
    EXPECT_FALSE(form.OkBtn.Cancel || form.AbortBtn.Cancel);  // nothing answers Escape
}

TEST_F(SelectPortTest, NoPortMeansAnEmptyListAndAConversionErrorOnOk) {
    TComSelectForm form(nullptr);
    EXPECT_TRUE(form.PortsComboBox.Items.empty());
    EXPECT_EQ(form.PortsComboBox.ItemIndex, -1);
    EXPECT_THROW(form.SelectedComNumber(), EConvertError);

    // Entries that are not "COM" and a number do not convert either.
    for (const char* text : {"COM", "COMx", "COM1 2", "CO"}) {
        form.PortsComboBox.Items = {text};
        form.PortsComboBox.ItemIndex = 0;
        EXPECT_THROW(form.SelectedComNumber(), EConvertError) << text;
    }
}

}  // namespace
}  // namespace velmora
