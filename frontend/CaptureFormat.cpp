/*
 * Turns received bytes into the text of a capture file, names that file, and loads and saves the
 * options for both. TCaptureFormat keeps its line and escape state between calls, so a line, a CR
 * LF pair or an escape sequence may be split across blocks; Restart clears that state for a new
 * file, while SetOptions can change the options in mid-file. Transform marks line starts through
 * BeginLine, filters through KeepByte when stripping, and puts the stamp before the first byte
 * kept of a line. Runs of plain text are copied whole, past the per-byte steps.
 */
#include "frontend/CaptureFormat.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/StoredOption.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

constexpr char kSection[] = "Capture";
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

// C++ remainders keep the sign, so a time before the epoch is shifted into 0..999 to fit the
// floored second: -1500 ms gives -500, then 500, and Seconds gives -2.
int Millis(std::chrono::system_clock::time_point when) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

std::time_t Seconds(std::chrono::system_clock::time_point when) {
    // Floor, so that a time before the epoch keeps its second with its milliseconds.
    return static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count());
}

}  // namespace

TCaptureOptions ReadCaptureOptions() {
    TCaptureOptions o;
    // The bounds are the first and last enumerators, here and for Naming; a new enumerator needs a
    // wider bound to be read back.
    o.Stamp = static_cast<TCaptureStamp>(ReadIntOption(kSection, "Stamp", 0, 0, 3));
    o.StripEscapes = ReadBoolOption(kSection, "StripEscapes", false);
    o.Naming = static_cast<TCaptureNaming>(ReadIntOption(kSection, "Naming", 0, 0, 2));
    try {
        SettingsStore store;
        if (store.OpenKey(OptionKey(kSection), false) &&
            store.GetValueType("Folder") == SettingType::String)
            o.Folder = store.ReadString("Folder");
    } catch (const std::exception&) {
        // An unreadable store reads as the defaults; ReadIntOption has warned.
    }
    return o;
}

void WriteCaptureOptions(const TCaptureOptions& o) {
    SettingsStore store;
    store.OpenKey(OptionKey(kSection), true);
    store.BeginChanges();
    // Enumerators are stored by number, so reordering them would change the meaning of settings
    // already saved.
    store.WriteInteger("Stamp", static_cast<std::int32_t>(o.Stamp));
    store.WriteInteger("StripEscapes", o.StripEscapes ? 1 : 0);
    store.WriteInteger("Naming", static_cast<std::int32_t>(o.Naming));
    store.WriteString("Folder", o.Folder);
    store.CommitChanges();
}

std::string AutoCaptureName(const std::string& portName,
                            std::chrono::system_clock::time_point when) {
    std::string port;
    for (const char c : portName) {
        // ASCII ranges rather than the locale's letters; each byte of a multi-byte character
        // becomes its own '_'. "/dev/ttyUSB0" gives "_dev_ttyUSB0".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        port += plain ? c : '_';
    }
    // "..": a name of dots only would still be a file in the folder, but reads badly.
    if (port.empty() || port.find_first_not_of('.') == std::string::npos) port = "port";
    const std::time_t seconds = Seconds(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return "velmora-" + port + "-" + stamp + ".log";
}

std::string AutoCapturePath(const std::string& folder, const std::string& portName,
                            std::chrono::system_clock::time_point when) {
    std::string base = AutoCaptureName(portName, when);
    base.resize(base.size() - 4);  // ".log"
    std::string dir = folder.empty() ? std::string(".") : folder;
    if (dir.back() != '/') dir += '/';
    for (int n = 1;; ++n) {
        std::string path = dir + base + (n == 1 ? "" : "-" + std::to_string(n)) + ".log";
        std::error_code error;
        // Looks at the name itself without following a link: a link to a regular file does not
        // count as one, so its name is returned. The count stops at 1000, and that name is
        // returned whatever is there.
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_regular_file(status) || n == 1000) return path;
    }
}

void TCaptureFormat::SetOptions(TCaptureStamp stamp, bool stripEscapes, bool crEndsLine) {
    stamp_ = stamp;
    strip_ = stripEscapes;
    crEndsLine_ = crEndsLine;
    // Without stripping KeepByte is not called, so a half-read sequence would stay open and
    // swallow text once stripping came back.
    if (!strip_) escape_ = TEscape::Ground;
}

void TCaptureFormat::Restart() {
    escape_ = TEscape::Ground;
    atLineStart_ = true;
    afterCR_ = false;
    stampDue_ = false;
    lineBegun_ = false;
    hadLine_ = false;
}

std::string TCaptureFormat::StampText(TTime lineStart) {
    std::string text;
    AppendStamp(lineStart, text);
    return text;
}

namespace {

// Collects digits from the last to the first, pads with zeros to width and writes them reversed: 7
// at width 3 gives "007", 0 at width 1 gives "0". Value must not be negative, and width at most
// 24, the buffer's size.
void AppendDigits(std::string& out, long long value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 20);
    while (n < width) digits[n++] = '0';
    while (n > 0) out += digits[--n];
}

}  // namespace

void TCaptureFormat::AppendStamp(TTime lineStart, std::string& out) {
    switch (stamp_) {
        case TCaptureStamp::None:
            return;
        case TCaptureStamp::LocalTime:
        case TCaptureStamp::IsoDateTime: {
            // Lines that arrived together share their time, and so their stamp.
            if (lineStart == stampTime_ && stamp_ == cachedStamp_ && !stampText_.empty()) {
                out += stampText_;
                return;
            }
            // The text up to the second changes once a second: made then, and each
            // new time adds its milliseconds.
            const std::time_t seconds = Seconds(lineStart);
            // cachedStamp_ starts as None, which never reaches this point, so the first stamp is
            // built even for second -1, the initial cachedSecond_.
            if (seconds != cachedSecond_ || stamp_ != cachedStamp_) {
                std::tm t{};
                localtime_r(&seconds, &t);
                char text[48];
                if (stamp_ == TCaptureStamp::LocalTime)
                    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.", t.tm_hour, t.tm_min,
                                  t.tm_sec);
                else
                    std::snprintf(text, sizeof text, "[%04d-%02d-%02dT%02d:%02d:%02d.",
                                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                  t.tm_sec);
                cachedPrefix_ = text;
                cachedSecond_ = seconds;
                cachedStamp_ = stamp_;
            }
            stampText_ = cachedPrefix_;
            AppendDigits(stampText_, Millis(lineStart), 3);
            stampText_ += "] ";
            stampTime_ = lineStart;
            out += stampText_;
            return;
        }
        case TCaptureStamp::SincePrevious: {
            // The first line has nothing before it and shows 0. Seconds are not carried into
            // minutes: 65040 ms gives "[+65.040] ".
            const auto since = hadLine_ ? lineStart - previousStart_ : TTime::duration{};
            long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
            // A clock set back makes no line come before the one ahead of it.
            if (ms < 0) ms = 0;
            out += "[+";
            AppendDigits(out, ms / 1000, 1);
            out += '.';
            AppendDigits(out, ms % 1000, 3);
            out += "] ";
            return;
        }
    }
}

// Runs once a line, at its first byte, kept or not. Moves the old start to previousStart_ before
// overwriting it, as SincePrevious measures between the two.
void TCaptureFormat::BeginLine(TTime at) {
    if (lineBegun_) {
        previousStart_ = lineStart_;
        hadLine_ = true;
    }
    lineStart_ = at;
    lineBegun_ = true;
    stampDue_ = stamp_ != TCaptureStamp::None;
    atLineStart_ = false;
}

// Walks escape_ one byte at a time. ESC [ 3 1 m goes Esc, Csi, Csi, Csi, Ground and all five are
// dropped; ESC ( B passes through Intermediate. Bytes must come in stream order, and one may
// bypass this call only while the state is Ground and the byte is not ESC.
bool TCaptureFormat::KeepByte(std::uint8_t c) {
    switch (escape_) {
        case TEscape::Ground:
            if (c != kEsc) return true;
            escape_ = TEscape::Esc;
            return false;
        case TEscape::StringEsc:
            if (c == '\\') {  // ST: the string ends
                escape_ = TEscape::Ground;
                return false;
            }
            escape_ = TEscape::Esc;  // an ESC inside a string starts a new sequence
            [[fallthrough]];
        case TEscape::Esc:
            if (c == '[') {
                escape_ = TEscape::Csi;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                escape_ = TEscape::String;  // OSC, DCS, SOS, PM, APC: up to ST or BEL
            } else if (c >= 0x20 && c <= 0x2F) {
                escape_ = TEscape::Intermediate;
            } else if (c == kEsc) {
                // ESC ESC: the first one is abandoned, the second starts over.
            } else if (c < 0x20) {
                // A control inside a sequence acts as itself; the sequence goes on.
                return c != kCan && c != kSub ? true : (escape_ = TEscape::Ground, false);
            } else {
                escape_ = TEscape::Ground;  // the final byte of a two-byte sequence
            }
            return false;
        case TEscape::Intermediate:
        case TEscape::Csi: {
            const bool csi = escape_ == TEscape::Csi;
            if (c == kEsc) {
                escape_ = TEscape::Esc;
                return false;
            }
            if (c == kCan || c == kSub) {
                escape_ = TEscape::Ground;
                return false;
            }
            if (c < 0x20) return true;
            // Parameters of a CSI sequence such as '3' and ';' lie below 0x40 and do not end it,
            // whereas after an intermediate byte '3' is a final byte. Bytes from 0x7F up end
            // either kind and are dropped too.
            const bool final = csi ? (c >= 0x40 && c <= 0x7E) : (c >= 0x30 && c <= 0x7E);
            if (final || c >= 0x7F) escape_ = TEscape::Ground;
            return false;
        }
        // Line ends are dropped here too, so Transform does not start a new line within a string.
        case TEscape::String:
            if (c == kBel || c == kCan || c == kSub)
                escape_ = TEscape::Ground;
            else if (c == kEsc)
                escape_ = TEscape::StringEsc;
            return false;
    }
    return true;
}

// Uses the line's start rather than the time of the byte at hand, which can be later when an
// escape sequence was dropped in front.
void TCaptureFormat::WriteStampIfDue(std::string& out) {
    if (!stampDue_) return;
    stampDue_ = false;
    AppendStamp(lineStart_, out);
}

void TCaptureFormat::Transform(const std::uint8_t* data, std::size_t count,
                               const TAdArrivalTimes& times, std::string& out) {
    out.reserve(out.size() + count + 64);
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t c = data[i];
        // Taken before afterCR_ is cleared, since the flag holds for one byte only. The LF of such
        // a pair belongs to the line the CR ended: it starts no line and gets no stamp, so with
        // crEndsLine_ "a\r\nb" has two stamps, not three.
        const bool lfOfCrLf = c == '\n' && afterCR_;
        afterCR_ = false;
        if (atLineStart_ && !lfOfCrLf) BeginLine(times.TimeAt(i));
        // With a stamp due the byte must take the slow way below. A line end at i gives stop == i
        // and goes there too, as it has to set atLineStart_.
        if (!strip_ && !stampDue_ && !atLineStart_) {
            // Plain text up to the line's end goes over in one piece.
            const void* end = std::memchr(data + i, '\n', count - i);
            std::size_t stop =
                end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data)
                    : count;
            if (crEndsLine_) {
                const void* cr = std::memchr(data + i, '\r', stop - i);
                if (cr)
                    stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - data);
            }
            if (stop > i) {
                out.append(reinterpret_cast<const char*>(data + i), stop - i);
                i = stop;
                continue;
            }
        }
        if (strip_ && escape_ == TEscape::Ground && !stampDue_ && !atLineStart_) {
            // Text up to the next escape or line end goes over in one piece.
            const auto find = [&](std::uint8_t byte, std::size_t end) {
                const void* at = std::memchr(data + i, byte, end - i);
                return at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data)
                          : end;
            };
            // Each search ends where the last one stopped, so stop becomes the nearest of the
            // bytes looked for.
            std::size_t stop = find('\n', count);
            stop = find(kEsc, stop);
            if (crEndsLine_) stop = find('\r', stop);
            if (stop > i) {
                out.append(reinterpret_cast<const char*>(data + i), stop - i);
                i = stop;
                continue;
            }
        }
        ++i;
        if (strip_ && !KeepByte(c)) continue;
        if (!lfOfCrLf) WriteStampIfDue(out);
        out += static_cast<char>(c);
        if (c == '\n') {
            atLineStart_ = true;
        } else if (c == '\r' && crEndsLine_) {
            atLineStart_ = true;
            afterCR_ = true;
        }
    }
}

}  // namespace velmora
