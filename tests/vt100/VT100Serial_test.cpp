// Reports of the VT100 emulator over a virtual serial port: the far end of a pty writes a
// request, the serial device reads it, the emulator answers through the device, and the
// answer arrives at the far end. The port the emulator sees is a small adapter over the
// serial device, reading its line settings back from the device.
#include <gtest/gtest.h>

#include <string>

#include "platform/SerialDevice.h"
#include "support/VirtualSerialPort.h"
#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

class DevicePort : public TAdTerminalPort {
  public:
    explicit DevicePort(SerialDevice& device) : device_(device) {}
    bool Open() const override { return device_.IsOpen(); }
    void SendChar(std::uint8_t ch) override { SendString(std::string(1, static_cast<char>(ch))); }
    void SendString(std::string_view s) override {
        DWORD written = 0;
        if (!device_.Write(s.data(), static_cast<DWORD>(s.size()), written)) {
            ASSERT_TRUE(device_.WaitWriteDone(written));
        }
    }
    const TAdTerminalHost* PrimaryTerminal() const override { return primary; }
    std::int32_t Baud() const override { return static_cast<std::int32_t>(State().BaudRate); }
    int Parity() const override { return State().Parity; }
    int DataBits() const override { return State().ByteSize; }
    int StopBits() const override { return State().StopBits; }

    const TAdTerminalHost* primary = nullptr;

  private:
    DeviceControlBlock State() const {
        DeviceControlBlock block;
        EXPECT_TRUE(device_.GetState(block));
        return block;
    }
    SerialDevice& device_;
};

// Reads what the far end sent into the emulator, waiting for the device's receive event.
void ReceiveInto(SerialDevice& device, TAdTerminalEmulator& emu, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        char buf[256];
        DWORD n = 0;
        ASSERT_TRUE(device.Read(buf, sizeof buf, n));
        if (n == 0) {
            DWORD events = 0;
            ASSERT_TRUE(device.WaitEvent(events));
            continue;
        }
        emu.ProcessBlock(reinterpret_cast<const std::uint8_t*>(buf), static_cast<int>(n),
                         csPortData);
        got += n;
    }
}

TEST(VT100SerialReports, AnswersArriveAtTheFarEnd) {
    test::VirtualSerialPorts ports;
    test::VirtualSerialPort& com = ports.Add(3);
    SerialDevice device;
    ASSERT_TRUE(device.Open(3));
    DeviceControlBlock block;  // 9600 baud, 8 data bits, no parity, 1 stop bit
    ASSERT_TRUE(device.SetState(block));
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));

    test::FakeTerminal term;
    DevicePort port(device);
    port.primary = &term;
    term.port = &port;
    TAdVT100Emulator emu;
    emu.SetTerminal(&term);

    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
        {"\033[3;12H\033[6n", "\033[3;12R"},
        {"\033[1x", "\033[3;1;1;112;112;1;0x"},
        {"\033[c", "\033[?1;0c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string request = c.request;
        const std::string answer = c.answer;
        ASSERT_TRUE(com.Write(request));
        ReceiveInto(device, emu, request.size());
        EXPECT_EQ(com.Read(answer.size()), answer);
    }
    device.Close();
}

}  // namespace
}  // namespace velmora
