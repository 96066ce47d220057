#include "frontend/ReceiveView.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace velmora {

void TReceiveView::SetModes(const TModes& modes) {
    if (modes == modes_) return;
    modes_ = modes;
    atLineStart_ = true;
    afterCR_ = false;
    rowCount_ = 0;
    rowOffset_ = 0;
    rowShown_ = false;
    rowSent_ = false;
    otherOffset_ = 0;
}

std::string TReceiveView::TimestampText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms.count() < 0 ? ms.count() + 1000 : ms.count()));
    return text;
}

void TReceiveView::DropTimestamps(std::string& text) {
    // "[hh:mm:ss.mmm] ": 15 characters, digits where the pattern has '9'.
    static constexpr char kPattern[] = "[99:99:99.999] ";
    constexpr std::size_t kLength = sizeof kPattern - 1;
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        bool stamped = end - start >= kLength;
        for (std::size_t k = 0; stamped && k < kLength; ++k) {
            const char c = text[start + k];
            stamped = kPattern[k] == '9' ? (c >= '0' && c <= '9') : c == kPattern[k];
        }
        out.append(text, start + (stamped ? kLength : 0), end - start - (stamped ? kLength : 0));
        start = end;
    }
    text = std::move(out);
}

void TReceiveView::Transform(const std::uint8_t* data, int count, std::string& out,
                             const TAdArrivalTimes* times) {
    out.clear();
    if (modes_.Packets) return;
    if (modes_.HexView)
        TransformHex(data, count, false, out);
    else
        TransformText(data, count, out, times && !times->Empty() ? times : nullptr);
}

void TReceiveView::TransformSent(const std::uint8_t* data, int count, std::string& out) {
    out.clear();
    if (modes_.HexView && modes_.MarkDirections) {
        TransformHex(data, count, true, out);
        return;
    }
    // Shown as typed, among the received text.
    out.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
}

void TReceiveView::TransformText(const std::uint8_t* data, int count, std::string& out,
                                 const TAdArrivalTimes* times) {
    out.reserve(static_cast<std::size_t>(count) + 32);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t c = data[i];
        // With CR as the line end, a device that ends lines with CR LF gets one new line
        // per line, not two: the LF that follows a CR was shown with it.
        const bool afterCR = afterCR_;
        afterCR_ = false;
        if (c == '\n' && afterCR) continue;
        if (modes_.Timestamps && atLineStart_) {
            // At the line's start even when the far end ends its lines with a bare LF.
            out += '\r';
            out += TimestampText(times    ? times->TimeAt(static_cast<std::size_t>(i))
                                 : clock_ ? clock_()
                                          : std::chrono::system_clock::now());
            atLineStart_ = false;
        }
        if (c == '\n') {
            if (modes_.NewLineOnLF) out += '\r';
            atLineStart_ = true;
        } else if (c == '\r' && modes_.NewLineOnCR) {
            out += "\r\n";
            atLineStart_ = true;
            afterCR_ = true;
            continue;
        }
        out += static_cast<char>(c);
    }
}

void TReceiveView::AppendHexRow(std::string& out) const {
    char text[96];
    if (modes_.MarkDirections) out += rowSent_ ? "> " : "< ";
    int n =
        std::snprintf(text, sizeof text, "%08llx ", static_cast<unsigned long long>(rowOffset_));
    out.append(text, static_cast<std::size_t>(n));
    for (int i = 0; i < 16; ++i) {
        if (i == 8) out += ' ';
        if (i < rowCount_) {
            n = std::snprintf(text, sizeof text, " %02x", row_[i]);
            out.append(text, static_cast<std::size_t>(n));
        } else {
            out += "   ";
        }
    }
    out += "  |";
    for (int i = 0; i < rowCount_; ++i)
        out += (row_[i] >= 0x20 && row_[i] < 0x7F) ? static_cast<char>(row_[i]) : '.';
    out += '|';
}

void TReceiveView::TransformHex(const std::uint8_t* data, int count, bool sent, std::string& out) {
    out.reserve(static_cast<std::size_t>(count) * 5 + 96);
    if (count > 0 && sent != rowSent_) {
        // The other direction's bytes start a row of their own; the row shown so far
        // stays as it is, and each direction goes on from its own offset.
        if (rowCount_ > 0) {
            out += '\n';
            rowOffset_ += static_cast<std::uint64_t>(rowCount_);
        }
        std::swap(rowOffset_, otherOffset_);
        rowSent_ = sent;
        rowCount_ = 0;
        rowShown_ = false;
    }
    for (int i = 0; i < count; ++i) {
        row_[rowCount_++] = data[i];
        if (rowCount_ < 16) continue;
        // The row is full: written over the part shown so far (the cursor was sent
        // back to its start), and the next row starts on a new line.
        AppendHexRow(out);
        out += "\r\n";
        rowOffset_ += 16;
        rowCount_ = 0;
        rowShown_ = false;
    }
    if (rowCount_ > 0) {
        // What there is of the next row is shown at once, and written over later.
        AppendHexRow(out);
        out += '\r';
        rowShown_ = true;
    }
}

}  // namespace velmora
