// What the send bar sends: the line as typed, read as text with escapes or as hex,
// followed by an optional checksum and the port's line end.
//
//   text:  \r \n \t \e (ESC) \0 (NUL) \\ \xHH; every other character as it is
//   hex:   "48 65 6c 6c 6f", "48656c6c6f", "0x48,0x65" (spaces, tabs, commas and
//          colons separate; each group has an even number of digits)
//
// A line that cannot be read gives no bytes at all and says where it went wrong, so
// the bar can mark the place and nothing half-read is ever sent.
//
// No state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/Checksums.h"

namespace velmora {

enum class TSendMode : std::uint8_t { Text, Hex };
enum class TLineEnd : std::uint8_t { None, Cr, Lf, CrLf };

struct TSendTextError {
    std::size_t Position = 0;  // offset of the first character that is wrong
    std::size_t Length = 1;    // how many characters to mark
    std::string Reason;        // one line, e.g. "\x needs two hex digits"
    friend bool operator==(const TSendTextError&, const TSendTextError&) = default;
};

struct TSendTextResult {
    std::string Bytes;                    // empty when Error is set
    std::optional<TSendTextError> Error;  // set when the line cannot be read
    bool Ok() const { return !Error; }
};

TSendTextResult ParseSendText(std::string_view line, TSendMode mode);

// The bytes a line end stands for.
std::string_view LineEndBytes(TLineEnd end);
// "none", "cr", "lf", "crlf".
const char* LineEndName(TLineEnd end);
std::optional<TLineEnd> LineEndFromName(std::string_view name);

struct TSendOptions {
    TSendMode Mode = TSendMode::Text;
    TChecksumKind Checksum = TChecksumKind::None;
    TByteOrder Order = TByteOrder::BigEndian;
    TLineEnd LineEnd = TLineEnd::None;
};

// The whole line as it goes out: the parsed bytes, the checksum over them (the line
// end is not part of what it covers, as a device reads the frame before its
// terminator), then the line end.
TSendTextResult ComposeSendLine(std::string_view line, const TSendOptions& options);

}  // namespace velmora
