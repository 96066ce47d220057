/*
 * Computes checksums over byte strings, both in one call and as running CRCs fed in pieces. Each
 * CRC is a row of parameters from which a 256-entry table is built at compile time; one loop,
 * RunCrc, then serves them all, taking a byte per step. The one-call path adds the start value and
 * final XOR around that loop, while the Update functions leave both to their caller. Nothing here
 * changes after start-up.
 */
#include "transfer/Checksums.h"

#include <array>

namespace velmora {

namespace {

// Catalogue parameters of one CRC. Reflected CRCs shift right with the polynomial
// bit-reversed; the table is built for the direction the algorithm runs in.
struct TCrcModel {
    int width;
    std::uint32_t poly;
    std::uint32_t init;
    bool reflected;
    std::uint32_t xorOut;
};

// Polynomials are written without their top bit and unreflected, even for the reflected models:
// MakeTable does the reversing.
constexpr TCrcModel kCrc8{8, 0x07, 0x00, false, 0x00};
constexpr TCrcModel kCrc16Modbus{16, 0x8005, 0xFFFF, true, 0x0000};
constexpr TCrcModel kCrc16CcittFalse{16, 0x1021, 0xFFFF, false, 0x0000};
constexpr TCrcModel kCrc16Xmodem{16, 0x1021, 0x0000, false, 0x0000};
constexpr TCrcModel kCrc32{32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF};

// Mirrors the low width bits: 0x8005 at width 16 becomes 0xA001.
constexpr std::uint32_t Reflect(std::uint32_t value, int width) {
    std::uint32_t out = 0;
    for (int i = 0; i < width; ++i)
        if (value & (1u << i)) out |= 1u << (width - 1 - i);
    return out;
}

// Width 32 needs its own case because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t TopMask(int width) {
    return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

using TCrcTable = std::array<std::uint32_t, 256>;

// Entry b is what eight single-bit steps make of b. For the unreflected 0x1021, byte 1 starts as
// 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
constexpr TCrcTable MakeTable(const TCrcModel& m) {
    TCrcTable table{};
    const std::uint32_t mask = TopMask(m.width);
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t r;
        if (m.reflected) {
            const std::uint32_t poly = Reflect(m.poly, m.width);
            r = byte;
            for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
        } else {
            const std::uint32_t top = 1u << (m.width - 1);
            r = byte << (m.width - 8);
            for (int bit = 0; bit < 8; ++bit) r = (r & top) ? (r << 1) ^ m.poly : r << 1;
        }
        // In the left-shifting case, bits pushed above the width stay in r until this mask removes
        // them; the top-bit test does not look at them.
        table[byte] = r & mask;
    }
    return table;
}

constexpr TCrcTable kCrc8Table = MakeTable(kCrc8);
constexpr TCrcTable kCrc16ModbusTable = MakeTable(kCrc16Modbus);
// Sharing works because a table depends on width, polynomial and direction, not on the start
// value.
constexpr TCrcTable kCrc1021Table = MakeTable(kCrc16Xmodem);  // CCITT-FALSE shares it
constexpr TCrcTable kCrc32Table = MakeTable(kCrc32);

std::uint32_t RunCrc(const TCrcModel& m, const TCrcTable& table, std::uint32_t crc,
                     const std::uint8_t* data, std::size_t n) {
    const std::uint32_t mask = TopMask(m.width);
    if (m.reflected) {
        // No mask is needed: right shifts cannot carry a bit above the width.
        for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    } else {
        // At width 8 the shift is 0 and the mask clears all of crc << 8, so the new value is just
        // the table entry.
        const int shift = m.width - 8;
        for (std::size_t i = 0; i < n; ++i)
            crc = ((crc << 8) ^ table[((crc >> shift) ^ data[i]) & 0xFF]) & mask;
    }
    return crc;
}

// Empty input yields init ^ xorOut: 0 for CRC-32, 0xFFFF for CCITT-FALSE.
std::uint32_t Crc(const TCrcModel& m, const TCrcTable& table, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return RunCrc(m, table, m.init, data, bytes.size()) ^ m.xorOut;
}

struct TChecksumName {
    TChecksumKind kind;
    const char* name;
};

// Read in both directions by the two name functions. Keep the array size equal to the entries: a
// spare slot would hold a null name, which ChecksumFromName would compare against.
constexpr std::array<TChecksumName, 8> kNames{{
    {TChecksumKind::None, "none"},
    {TChecksumKind::Sum8, "sum8"},
    {TChecksumKind::Xor8, "xor8"},
    {TChecksumKind::Crc8, "crc8"},
    {TChecksumKind::Crc16Modbus, "crc16-modbus"},
    {TChecksumKind::Crc16CcittFalse, "crc16-ccitt-false"},
    {TChecksumKind::Crc16Xmodem, "crc16-xmodem"},
    {TChecksumKind::Crc32, "crc32"},
}};

}  // namespace

std::uint32_t ComputeChecksum(TChecksumKind kind, std::string_view bytes) {
    switch (kind) {
        case TChecksumKind::None:
            return 0;
        case TChecksumKind::Sum8: {
            std::uint32_t sum = 0;
            for (unsigned char c : bytes) sum += c;
            // Modulo 256: 0x80 + 0x90 = 0x110 gives 0x10.
            return sum & 0xFF;
        }
        case TChecksumKind::Xor8: {
            std::uint32_t x = 0;
            // The unsigned loop variable matters: a negative char would spread its sign into the
            // upper bits, and no mask follows.
            for (unsigned char c : bytes) x ^= c;
            return x;
        }
        case TChecksumKind::Crc8:
            return Crc(kCrc8, kCrc8Table, bytes);
        case TChecksumKind::Crc16Modbus:
            return Crc(kCrc16Modbus, kCrc16ModbusTable, bytes);
        case TChecksumKind::Crc16CcittFalse:
            return Crc(kCrc16CcittFalse, kCrc1021Table, bytes);
        case TChecksumKind::Crc16Xmodem:
            return Crc(kCrc16Xmodem, kCrc1021Table, bytes);
        case TChecksumKind::Crc32:
            return Crc(kCrc32, kCrc32Table, bytes);
    }
    return 0;
}

std::size_t ChecksumWidth(TChecksumKind kind) {
    switch (kind) {
        case TChecksumKind::None:
            return 0;
        case TChecksumKind::Sum8:
        case TChecksumKind::Xor8:
        case TChecksumKind::Crc8:
            return 1;
        case TChecksumKind::Crc16Modbus:
        case TChecksumKind::Crc16CcittFalse:
        case TChecksumKind::Crc16Xmodem:
            return 2;
        case TChecksumKind::Crc32:
            return 4;
    }
    return 0;
}

std::string ChecksumBytes(TChecksumKind kind, std::string_view bytes, TByteOrder order) {
    const std::uint32_t value = ComputeChecksum(kind, bytes);
    const std::size_t width = ChecksumWidth(kind);
    std::string out(width, '\0');
    for (std::size_t i = 0; i < width; ++i) {
        // For 0x1234, big-endian shifts by 8 then 0 (0x12, 0x34), little-endian by 0 then 8.
        const std::size_t shift = 8 * (order == TByteOrder::BigEndian ? width - 1 - i : i);
        out[i] = static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
}

TByteOrder UsualByteOrder(TChecksumKind kind) {
    return kind == TChecksumKind::Crc16Modbus ? TByteOrder::LittleEndian : TByteOrder::BigEndian;
}

const char* ChecksumName(TChecksumKind kind) {
    for (const auto& n : kNames)
        if (n.kind == kind) return n.name;
    return "none";
}

// The match is exact, so "CRC32" finds nothing.
std::optional<TChecksumKind> ChecksumFromName(std::string_view name) {
    for (const auto& n : kNames)
        if (name == n.name) return n.kind;
    return std::nullopt;
}

// Start from 0 and pass each result into the next call. With no final XOR, the value is the
// finished checksum after any block.
std::uint16_t UpdateCrc16Xmodem(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    return static_cast<std::uint16_t>(RunCrc(kCrc16Xmodem, kCrc1021Table, crc, data, n));
}

std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return RunCrc(kCrc32, kCrc32Table, crc, data, n);
}

}  // namespace velmora
