// Checksums a line can carry: the ones the send bar appends to what it sends, and the
// block checks of the file-transfer protocols (CRC-16/XMODEM, CRC-32).
//
// Each algorithm is given by its catalogue parameters (width, polynomial, initial
// value, reflection, final XOR) so that every one can be checked against its
// catalogue check value, the checksum of the nine bytes "123456789".
//
// No state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class TChecksumKind : std::uint8_t {
    None,
    Sum8,
    Xor8,
    Crc8,
    Crc16Modbus,
    Crc16CcittFalse,
    Crc16Xmodem,
    Crc32,
};

// Which byte of a checksum wider than one byte goes out first.
enum class TByteOrder : std::uint8_t { BigEndian, LittleEndian };

// The value of the checksum over bytes (0 for None).
std::uint32_t ComputeChecksum(TChecksumKind kind, std::string_view bytes);
// Its width in bytes (0 for None).
std::size_t ChecksumWidth(TChecksumKind kind);
// The checksum as the bytes that follow the data on the line.
std::string ChecksumBytes(TChecksumKind kind, std::string_view bytes, TByteOrder order);
// The order the protocol behind each checksum uses on the wire: MODBUS sends the
// low byte first, the others the high byte first.
TByteOrder UsualByteOrder(TChecksumKind kind);

// "none", "sum8", "xor8", "crc8", "crc16-modbus", "crc16-ccitt-false", "crc16-xmodem",
// "crc32", as stored in the settings and written on the command line.
const char* ChecksumName(TChecksumKind kind);
std::optional<TChecksumKind> ChecksumFromName(std::string_view name);

// Running checks for the transfer protocols, fed block by block.
std::uint16_t UpdateCrc16Xmodem(std::uint16_t crc, const std::uint8_t* data, std::size_t n);
// Raw CRC-32 register (no final XOR): start with 0xFFFFFFFF and XOR the result with
// 0xFFFFFFFF when done.
std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace velmora
