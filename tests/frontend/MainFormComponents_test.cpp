// The main window's terminal and com port as both front ends make them: loaded bound
// to each other, and the port left closed until the user picks one, even once the
// terminal has tried to attach.
#include "frontend/MainFormComponents.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

TEST(MainFormComponents, LoadedBoundAndClosedUntilAPortIsPicked) {
    VirtualSerialPorts ports;
    ports.Add(1);  // a port that would open, were anything to open it
    TComponent form(nullptr);
    const TMainFormComponents made = LoadMainFormComponents(&form);
    ASSERT_NE(made.Terminal, nullptr);
    ASSERT_NE(made.ComPort, nullptr);
    EXPECT_FALSE(made.Terminal->IsLoading());
    EXPECT_FALSE(made.ComPort->IsLoading());
    EXPECT_EQ(made.Terminal->ComPortComponent(), made.ComPort);
    EXPECT_EQ(made.ComPort->PrimaryTerminal(), static_cast<TComponent*>(made.Terminal));

    // A window, as each front end gives it: the terminal asks to attach to its port.
    made.Terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
    MSG m;
    while (PeekMessage(m)) DispatchMessage(m);
    EXPECT_FALSE(made.ComPort->Open());
    EXPECT_FALSE(made.Terminal->Attached());
    EXPECT_EQ(made.ComPort->Baud(), 9600);
}

}  // namespace
}  // namespace velmora::test
