// Every checksum against its catalogue check value over "123456789", the byte order
// of what is appended, and the running CRCs the protocols feed block by block.
#include <gtest/gtest.h>

#include "transfer/Checksums.h"

namespace velmora {
namespace {

struct TCheckCase {
    TChecksumKind kind;
    std::uint32_t check;  // over "123456789"
    std::size_t width;
};

const TCheckCase kCheckValues[] = {
    {TChecksumKind::Sum8, 0xDD, 1},
    {TChecksumKind::Xor8, 0x31, 1},
    {TChecksumKind::Crc8, 0xF4, 1},
    {TChecksumKind::Crc16Modbus, 0x4B37, 2},
    {TChecksumKind::Crc16CcittFalse, 0x29B1, 2},
    {TChecksumKind::Crc16Xmodem, 0x31C3, 2},
    {TChecksumKind::Crc32, 0xCBF43926, 4},
};

TEST(Checksums, MatchTheirCatalogueCheckValues) {
    for (const TCheckCase& c : kCheckValues) {
        SCOPED_TRACE(ChecksumName(c.kind));
        EXPECT_EQ(ComputeChecksum(c.kind, "123456789"), c.check);
        EXPECT_EQ(ChecksumWidth(c.kind), c.width);
        EXPECT_EQ(ChecksumFromName(ChecksumName(c.kind)), c.kind);
    }
    EXPECT_EQ(ChecksumBytes(TChecksumKind::None, "123456789", TByteOrder::BigEndian), "");
    EXPECT_FALSE(ChecksumFromName("crc16"));
}

TEST(Checksums, AppendInTheChosenByteOrder) {
    EXPECT_EQ(ChecksumBytes(TChecksumKind::Crc32, "123456789", TByteOrder::BigEndian),
              "\xCB\xF4\x39\x26");
    EXPECT_EQ(ChecksumBytes(TChecksumKind::Crc32, "123456789", TByteOrder::LittleEndian),
              "\x26\x39\xF4\xCB");
    // A MODBUS frame carries its CRC low byte first: 01 03 00 00 00 01 -> 84 0A.
    const std::string frame("\x01\x03\x00\x00\x00\x01", 6);
    EXPECT_EQ(ChecksumBytes(TChecksumKind::Crc16Modbus, frame,
                            UsualByteOrder(TChecksumKind::Crc16Modbus)),
              "\x84\x0A");
    EXPECT_EQ(UsualByteOrder(TChecksumKind::Crc16Xmodem), TByteOrder::BigEndian);
}

TEST(Checksums, RunningCrcsGiveTheWholeValueInPieces) {
    const auto* data = reinterpret_cast<const std::uint8_t*>("123456789");
    EXPECT_EQ(UpdateCrc16Xmodem(UpdateCrc16Xmodem(0, data, 4), data + 4, 5), 0x31C3);
    EXPECT_EQ(UpdateCrc32(UpdateCrc32(0xFFFFFFFF, data, 2), data + 2, 7) ^ 0xFFFFFFFF, 0xCBF43926u);
}

}  // namespace
}  // namespace velmora
