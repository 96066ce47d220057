// The send bar's reading of a line: text with escapes and the hex forms, the place
// and reason of what cannot be read, and the whole line with checksum and line end.
#include <gtest/gtest.h>

#include "transfer/SendText.h"

namespace velmora {
namespace {

struct TParseCase {
    const char* line;
    TSendMode mode;
    std::string bytes;
};

const TParseCase kReadable[] = {
    {"hello", TSendMode::Text, "hello"},
    {"a\\r\\n\\t\\e\\\\b", TSendMode::Text, "a\r\n\t\x1b\\b"},
    {"\\0x", TSendMode::Text, std::string("\0x", 2)},
    {"\\x41\\x7e\\xFF", TSendMode::Text, "A~\xFF"},
    {"", TSendMode::Text, ""},
    {"48 65 6c 6c 6f", TSendMode::Hex, "Hello"},
    {"48656C6c6f", TSendMode::Hex, "Hello"},
    {"0x48,0x65", TSendMode::Hex, "He"},
    {" 4865, 0X6c:6c\t6f ", TSendMode::Hex, "Hello"},
    {"00 ff", TSendMode::Hex, std::string("\0\xff", 2)},
};

TEST(SendText, ReadsTextEscapesAndEveryHexForm) {
    for (const TParseCase& c : kReadable) {
        SCOPED_TRACE(c.line);
        const TSendTextResult r = ParseSendText(c.line, c.mode);
        ASSERT_TRUE(r.Ok()) << r.Error->Reason;
        EXPECT_EQ(r.Bytes, c.bytes);
    }
}

struct TErrorCase {
    const char* line;
    TSendMode mode;
    std::size_t position;
    std::size_t length;
};

const TErrorCase kUnreadable[] = {
    {"ab\\x4", TSendMode::Text, 2, 3},     // \x with one digit at the end
    {"\\xg1rest", TSendMode::Text, 0, 4},  // \x with no hex digit
    {"x\\q", TSendMode::Text, 1, 2},       // unknown escape
    {"tail\\", TSendMode::Text, 4, 1},     // lone backslash
    {"48 6", TSendMode::Hex, 3, 1},        // odd digit count
    {"486", TSendMode::Hex, 0, 3},        {"48 zz", TSendMode::Hex, 3, 1},  // not hex
    {"0x", TSendMode::Hex, 0, 2},                                           // prefix without digits
};

TEST(SendText, MarksWhereALineCannotBeReadAndGivesNoBytes) {
    for (const TErrorCase& c : kUnreadable) {
        SCOPED_TRACE(c.line);
        const TSendTextResult r = ParseSendText(c.line, c.mode);
        ASSERT_FALSE(r.Ok());
        EXPECT_TRUE(r.Bytes.empty());
        EXPECT_EQ(r.Error->Position, c.position);
        EXPECT_EQ(r.Error->Length, c.length);
        EXPECT_FALSE(r.Error->Reason.empty());
    }
}

TEST(SendText, ComposesChecksumOverTheBytesThenTheLineEnd) {
    TSendOptions o;
    o.Mode = TSendMode::Hex;
    o.Checksum = TChecksumKind::Crc16Modbus;
    o.Order = TByteOrder::LittleEndian;
    o.LineEnd = TLineEnd::None;
    EXPECT_EQ(ComposeSendLine("01 03 00 00 00 01", o).Bytes,
              std::string("\x01\x03\x00\x00\x00\x01\x84\x0A", 8));

    o.Mode = TSendMode::Text;
    o.Checksum = TChecksumKind::Xor8;
    o.LineEnd = TLineEnd::CrLf;
    // The checksum covers "\x31..\x39" after the escape, not the four typed characters.
    EXPECT_EQ(ComposeSendLine("\\x31"
                              "23456789",
                              o)
                  .Bytes,
              "123456789\x31\r\n");

    for (TLineEnd end : {TLineEnd::None, TLineEnd::Cr, TLineEnd::Lf, TLineEnd::CrLf})
        EXPECT_EQ(LineEndFromName(LineEndName(end)), end);
    EXPECT_FALSE(ComposeSendLine("48 6", {TSendMode::Hex}).Ok());
}

}  // namespace
}  // namespace velmora
