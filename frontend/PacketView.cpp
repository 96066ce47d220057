/*
 * Turns a time-ordered stream of recorder entries into rows of bytes, and rows into text and back.
 * Add passes bytes to Append, which grows one open row and has Close move it to a finished list
 * when direction, quiet time, delimiter or length ends it; Take hands that list over. Line errors
 * wait on the side until a received byte gives them a position. The free functions after that are
 * stateless: FormatPacketRow lays out a display line, and CopyPacketLines reads such lines back
 * through ParsePacketLine, so the column spacing of the two must change together.
 */
#include "frontend/PacketView.h"

#include <cstdio>
#include <ctime>

namespace velmora {

// The open row is finished first, so no row is built under two sets of options. Pending line
// errors and the previous row's time carry over.
void TPacketRows::SetOptions(const TPacketOptions& options) {
    if (open_) Close();
    options_ = options;
}

void TPacketRows::Close() {
    if (!open_) return;
    // Measured from start to start, not as the quiet between rows: rows starting at 1000 and 9000
    // us give 8000. A negative previousRowUs_ means no row has been closed yet.
    current_.SincePreviousUs = previousRowUs_ < 0 ? 0 : current_.TimeUs - previousRowUs_;
    previousRowUs_ = current_.TimeUs;
    done_.push_back(std::move(current_));
    current_ = {};
    open_ = false;
}

void TPacketRows::Add(const TFlightEntry& entry) {
    switch (entry.Kind) {
        case TFlightKind::Received:
            Append(entry);
            break;
        case TFlightKind::Sent:
            // A skipped entry leaves lastByteUs_ alone and does not break a received row in two.
            if (options_.IncludeSent) Append(entry);
            break;
        // Errors arriving before the next received byte merge into one set of bits; sent bytes
        // leave them pending.
        case TFlightKind::LineError:
            // Shown before the next received byte: the one the error came with.
            pendingErrors_ |= entry.Value;
            break;
        default:
            break;
    }
}

void TPacketRows::Append(const TFlightEntry& entry) {
    const bool sent = entry.Kind == TFlightKind::Sent;
    const auto gap = options_.Gap.count();
    // The gap must be exceeded: with 5000 us, a byte exactly 5000 us later still joins the row.
    if (open_ && (current_.Sent != sent || entry.TimeUs - lastByteUs_ > gap)) Close();
    // One entry can yield several rows. With delimiter 10, "A\nB" read at 1000 closes "A\n" and
    // opens "B", also timed 1000, so its distance is 0.
    for (const char byte : entry.Bytes) {
        if (!open_) {
            current_.TimeUs = entry.TimeUs;
            current_.Sent = sent;
            open_ = true;
        }
        // The size before the append is the index of the byte about to be added.
        if (!sent && pendingErrors_ != 0) {
            current_.LineErrors.emplace_back(current_.Bytes.size(), pendingErrors_);
            pendingErrors_ = 0;
        }
        current_.Bytes += byte;
        // The cast matters where char is signed: 0xFF would otherwise compare as -1 and not match
        // 255. The delimiter stays in its row.
        const bool delimited =
            options_.Delimiter >= 0 && static_cast<unsigned char>(byte) == options_.Delimiter;
        const bool full = options_.FixedLength > 0 && current_.Bytes.size() >= options_.FixedLength;
        if (delimited || full) Close();
    }
    lastByteUs_ = entry.TimeUs;
}

std::vector<TPacketRow> TPacketRows::Take(std::int64_t nowUs) {
    // Without a later byte nothing else notices the quiet, so nowUs must be on the same clock as
    // the entries' TimeUs.
    if (open_ && nowUs - lastByteUs_ > options_.Gap.count()) Close();
    std::vector<TPacketRow> rows;
    rows.swap(done_);
    return rows;
}

namespace {

std::string ErrorText(std::uint32_t bits) {
    std::string text;
    const auto add = [&](std::uint32_t bit, const char* name) {
        if ((bits & bit) == 0) return;
        if (!text.empty()) text += ", ";
        text += name;
    };
    // Either bit, or both, gives a single "overrun".
    add(0x01 | 0x02, "overrun");
    add(0x04, "parity error");
    add(0x08, "framing error");
    add(0x10, "break");
    return text;
}

}  // namespace

std::string PacketRowHex(const TPacketRow& row) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : row.Bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::string PacketRowText(const TPacketRow& row) {
    std::string text;
    for (const char c : row.Bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += (b >= 0x20 && b < 0x7F) ? c : '.';
    }
    return text;
}

std::string PacketRowCArray(const TPacketRow& row) {
    std::string text = "{";
    // The longest item, ", 0x48", takes six characters and the terminator.
    char item[8];
    for (std::size_t i = 0; i < row.Bytes.size(); ++i) {
        std::snprintf(item, sizeof item, "%s 0x%02x", i == 0 ? "" : ",",
                      static_cast<unsigned char>(row.Bytes[i]));
        text += item;
    }
    return text + " }";
}

std::string FormatPacketRow(const TPacketRow& row, std::chrono::system_clock::time_point wall) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char head[64];
    std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d  +%.6f  %s  ", local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(ms.count() % 1000),
                  static_cast<double>(row.SincePreviousUs) / 1e6, row.Sent ? "TX" : "RX");
    std::string text = head;
    std::string hex = PacketRowHex(row);
    // PacketRowHex writes capitals for copying; the display line uses small letters.
    for (char& c : hex) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    text += hex + "  |" + PacketRowText(row) + "|";
    // Stored indexes count from 0, shown ones from 1: index 2 reads "before byte 3".
    for (const auto& [at, bits] : row.LineErrors)
        text += "  !" + ErrorText(bits) + " before byte " + std::to_string(at + 1);
    return text;
}

std::optional<TPacketRow> ParsePacketLine(const std::string& line) {
    std::size_t at = line.find("  RX  ");
    bool sent = false;
    if (at == std::string::npos) {
        at = line.find("  TX  ");
        sent = true;
    }
    if (at == std::string::npos) return std::nullopt;
    // Skips the six-character direction marker. Hex pairs are one space apart, so two spaces and a
    // bar mark the column's end.
    const std::size_t end = line.find("  |", at + 6);
    if (end == std::string::npos) return std::nullopt;
    TPacketRow row;
    row.Sent = sent;
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = at + 6; i < end;) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        // A lone digit or a non-hex character rejects the whole line, not just that pair.
        if (i + 1 >= end || digit(line[i]) < 0 || digit(line[i + 1]) < 0) return std::nullopt;
        row.Bytes += static_cast<char>(digit(line[i]) * 16 + digit(line[i + 1]));
        i += 2;
    }
    return row;
}

std::string CopyPacketLines(const std::string& lines, TPacketCopy as) {
    std::string out;
    std::size_t start = 0;
    // The last line needs no newline; start then passes the size and ends the loop.
    while (start <= lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto row = ParsePacketLine(line)) {
            if (!out.empty()) out += '\n';
            out += as == TPacketCopy::Hex    ? PacketRowHex(*row)
                   : as == TPacketCopy::Text ? PacketRowText(*row)
                                             : PacketRowCArray(*row);
        }
        start = end + 1;
    }
    return out;
}

std::string PacketTimingNote(const TPacketOptions& options) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Packet view: a row breaks after %.1f ms of quiet%s%s. Times are those of the "
                  "device reads (about 1 ms here); a USB adapter batches bytes (an FTDI chip "
                  "every 16 ms by default), and so their times.",
                  static_cast<double>(options.Gap.count()) / 1000.0,
                  options.Delimiter >= 0 ? ", after the delimiter byte" : "",
                  options.FixedLength > 0 ? ", at the fixed length" : "");
    return text;
}

}  // namespace velmora
