// ZMODEM's frames between two links over an in-memory line: every header form and
// subpacket end comes back as sent, whatever the bytes and escaping; damage is
// caught by the CRC; five CANs abort; noise before a header is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "transfer/ZmodemFrames.h"

namespace velmora {
namespace {

using namespace zmodem;

// What is written is what is read: a loop-back line on one thread.
class LoopChannel : public TByteChannel {
  public:
    TChannelStatus Write(const std::uint8_t* data, std::size_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return TChannelStatus::Ok;
    }
    using TByteChannel::Write;
    TChannelStatus Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, int) override {
        got = std::min(max, bytes.size());
        std::copy_n(bytes.begin(), got, buffer);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(got));
        return got > 0 ? TChannelStatus::Ok : TChannelStatus::Timeout;
    }
    void DiscardInput() override { bytes.clear(); }
    void DrainOutput(int) override {}
    void RequestCancel() override {}
    bool CancelRequested() const override { return false; }

    std::deque<std::uint8_t> bytes;
};

std::vector<std::uint8_t> EveryByte() {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint8_t>(i));
    // The sequences the escaping treats specially: CR after '@', CANs in a row.
    for (int b : {0x40, 0x0D, 0xC0, 0x8D, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18})
        v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

TEST(ZmodemFrames, HeadersAndSubpacketsComeBackAsSent) {
    struct TForm {
        const char* label;
        bool hex;
        bool crc32;
        bool escapeControl;
    };
    const TForm forms[] = {
        {"hex", true, false, false},
        {"binary CRC-16", false, false, false},
        {"binary CRC-32", false, true, false},
        {"binary CRC-32, control characters escaped", false, true, true},
    };
    for (const TForm& f : forms) {
        SCOPED_TRACE(f.label);
        LoopChannel line;
        TZmodemLink writer(line, {});
        TZmodemLink reader(line, {});
        writer.SetCrc32(f.crc32);
        writer.SetEscapeControl(f.escapeControl);
        const THeader sent = PositionHeader(ZDATA, 0x18111390);  // bytes that need escaping
        // Noise first, as a line has before a sender starts.
        line.Write(std::string("rz\r**\x18x garbage *"));
        const std::size_t noise = line.bytes.size();
        ASSERT_EQ(f.hex ? writer.SendHexHeader(sent) : writer.SendBinaryHeader(sent),
                  TChannelStatus::Ok);
        const std::vector<std::uint8_t> data = EveryByte();
        if (!f.hex) {
            for (std::uint8_t end : {ZCRCG, ZCRCQ, ZCRCE})
                writer.SendSubpacket(data.data(), data.size(), end);
            writer.SendSubpacket(nullptr, 0, ZCRCW);
        }
        if (f.escapeControl) {
            // Only ZDLE itself, and the XON for flow control after a ZCRCW.
            for (std::size_t i = noise; i < line.bytes.size(); ++i) {
                const std::uint8_t b = line.bytes[i];
                if ((b & 0x7F) < 0x20 && b != ZDLE && b != 0x11) ADD_FAILURE() << "raw " << int(b);
            }
        }
        THeader got;
        ASSERT_EQ(reader.ReadHeader(got, 0), TFrameStatus::Ok);
        EXPECT_EQ(got.Type, ZDATA);
        EXPECT_EQ(got.Position(), 0x18111390u);
        EXPECT_EQ(reader.LastHeaderCrc32(), f.crc32);
        if (f.hex) continue;
        for (std::uint8_t end : {ZCRCG, ZCRCQ, ZCRCE}) {
            std::vector<std::uint8_t> back;
            std::uint8_t gotEnd = 0;
            ASSERT_EQ(reader.ReadSubpacket(back, gotEnd), TFrameStatus::Ok);
            EXPECT_EQ(gotEnd, end);
            EXPECT_EQ(back, data);
        }
        std::vector<std::uint8_t> empty;
        std::uint8_t gotEnd = 0;
        ASSERT_EQ(reader.ReadSubpacket(empty, gotEnd), TFrameStatus::Ok);
        EXPECT_EQ(gotEnd, ZCRCW);
        EXPECT_TRUE(empty.empty());
    }
}

TEST(ZmodemFrames, DamageIsCaughtAndFiveCansAbort) {
    for (bool crc32 : {false, true}) {
        SCOPED_TRACE(crc32 ? "CRC-32" : "CRC-16");
        LoopChannel line;
        TZmodemLink writer(line, {});
        TZmodemLink reader(line, {});
        writer.SetCrc32(crc32);
        writer.SendBinaryHeader(PositionHeader(ZDATA, 0));
        const std::string text = "a subpacket of plain text";
        writer.SendSubpacket(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                             ZCRCG);
        // One bit of the data.
        const auto at =
            std::search(line.bytes.begin(), line.bytes.end(), text.begin() + 2, text.begin() + 12);
        ASSERT_NE(at, line.bytes.end());
        *at ^= 0x01;
        THeader h;
        ASSERT_EQ(reader.ReadHeader(h, 0), TFrameStatus::Ok);
        std::vector<std::uint8_t> data;
        std::uint8_t end = 0;
        EXPECT_EQ(reader.ReadSubpacket(data, end), TFrameStatus::BadCrc);

        // A damaged header is refused, the next whole one taken.
        writer.SendHexHeader(PositionHeader(ZRPOS, 7));
        line.bytes[6] = line.bytes[6] == '1' ? '2' : '1';
        writer.SendHexHeader(PositionHeader(ZRPOS, 9));
        EXPECT_EQ(reader.ReadHeader(h, 0), TFrameStatus::BadCrc);
        ASSERT_EQ(reader.ReadHeader(h, 0), TFrameStatus::Ok);
        EXPECT_EQ(h.Position(), 9u);
    }
    // The far end's cancel, in a header hunt and in the middle of a subpacket.
    {
        LoopChannel line;
        TZmodemLink reader(line, {});
        line.Write(std::string("noise\x18\x18\x18\x18\x18\b\b\b\b\b"));
        THeader h;
        EXPECT_EQ(reader.ReadHeader(h, 0), TFrameStatus::FarCancel);
        line.Write(std::string("data\x18\x18\x18\x18\x18"));
        std::vector<std::uint8_t> data;
        std::uint8_t end = 0;
        EXPECT_EQ(reader.ReadSubpacket(data, end), TFrameStatus::FarCancel);
    }
    // Four CANs then a header: noise, not a cancel.
    {
        LoopChannel line;
        TZmodemLink writer(line, {});
        TZmodemLink reader(line, {});
        line.Write(std::string("\x18\x18\x18\x18"));
        writer.SendHexHeader(PositionHeader(ZRINIT, 0));
        THeader h;
        ASSERT_EQ(reader.ReadHeader(h, 0), TFrameStatus::Ok);
        EXPECT_EQ(h.Type, ZRINIT);
    }
}

}  // namespace
}  // namespace velmora
