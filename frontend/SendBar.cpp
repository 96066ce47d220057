/*
 * Turns a typed line into a frame of bytes and hands it to the port, once or at a set pace.
 * Compose reads the line under the current options, Queue puts the bytes in the output buffer if
 * they fit, and Send joins the two and records the line. StartRepeat sends its first frame that
 * way, then keeps the composed bytes for Tick, which the timer calls until the repeat is stopped,
 * the port closes or sending throws. Outcomes are left in model_ for the view, and changed options
 * are stored once com_ is above zero.
 */
#include "frontend/SendBar.h"

#include <algorithm>
#include <exception>

#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "frontend/StoredOption.h"

namespace velmora {

namespace {

std::string Section(int comNumber) {
    return "SendBar\\COM" + std::to_string(comNumber);
}

// While a frame waits for the output to empty, the next look comes this soon.
constexpr int kDrainLookMs = 5;

// Cr leaves the switch and shares the final return, so a value outside the enumeration also gives
// a CR.
TLineEnd LineEndFor(TEnterSends enter) {
    switch (enter) {
        case TEnterSends::Lf:
            return TLineEnd::Lf;
        case TEnterSends::CrLf:
            return TLineEnd::CrLf;
        case TEnterSends::Cr:
            break;
    }
    return TLineEnd::Cr;
}

}  // namespace

TSendBarOptions LoadSendBarOptions(int comNumber, TEnterSends enter) {
    const std::string s = Section(comNumber);
    TSendBarOptions o;
    o.Visible = ReadBoolOption(s, "Visible", false);
    o.Send.Mode = static_cast<TSendMode>(ReadIntOption(s, "Mode", 0, 0, 1));
    // The range passed ends at Crc32, so a checksum kind numbered above it would fall outside what
    // is read back here.
    o.Send.Checksum = static_cast<TChecksumKind>(
        ReadIntOption(s, "Checksum", 0, 0, static_cast<int>(TChecksumKind::Crc32)));
    o.Send.Order = static_cast<TByteOrder>(ReadIntOption(s, "Order", 0, 0, 1));
    o.Send.LineEnd = static_cast<TLineEnd>(
        ReadIntOption(s, "LineEnd", static_cast<int>(LineEndFor(enter)), 0, 3));
    o.RepeatMs = ReadIntOption(s, "RepeatMs", 1000, TSendBar::kMinRepeatMs, TSendBar::kMaxRepeatMs);
    return o;
}

void SaveSendBarOptions(int comNumber, const TSendBarOptions& o) {
    const std::string s = Section(comNumber);
    WriteIntOption(s, "Visible", o.Visible ? 1 : 0);
    WriteIntOption(s, "Mode", static_cast<int>(o.Send.Mode));
    WriteIntOption(s, "Checksum", static_cast<int>(o.Send.Checksum));
    WriteIntOption(s, "Order", static_cast<int>(o.Send.Order));
    WriteIntOption(s, "LineEnd", static_cast<int>(o.Send.LineEnd));
    WriteIntOption(s, "RepeatMs", o.RepeatMs);
}

TSendBar::TSendBar(TApdCustomComPort& port) : port_(port) {
    // The timer stays off until StartRepeat. Its callback uses this object's members; timer_ is
    // declared last, so it is destroyed before them.
    timer_.SetEnabled(false);
    timer_.SetOnTimer([this](TComponent*) { Tick(); });
}

TSendBar::~TSendBar() = default;

void TSendBar::Changed() {
    if (OnChanged) OnChanged();
}

void TSendBar::Follow(int comNumber, TEnterSends enter) {
    // Following the same port again keeps a running repeat and the current options, and ignores a
    // changed Enter setting.
    if (comNumber == com_) return;
    // Done while com_ and the model still belong to the old port, so that a frame composed for it
    // is not repeated on the new one.
    if (model_.Repeating) EndRepeat("repeat stopped: another port");
    com_ = comNumber;
    model_.Options = LoadSendBarOptions(comNumber, enter);
    model_.Error.reset();
    model_.Status.clear();
    history_.Load(comNumber);
    Changed();
}

void TSendBar::SetVisible(bool visible) {
    model_.Options.Visible = visible;
    // com_ is 0 until a port is followed; until then there is no section to store under.
    if (com_ > 0) SaveSendBarOptions(com_, model_.Options);
}

void TSendBar::SetOptions(const TSendOptions& options) {
    model_.Options.Send = options;
    model_.Error.reset();
    if (com_ > 0) SaveSendBarOptions(com_, model_.Options);
}

void TSendBar::SetRepeatMs(int ms) {
    model_.Options.RepeatMs = std::clamp(ms, kMinRepeatMs, kMaxRepeatMs);
    if (com_ > 0) SaveSendBarOptions(com_, model_.Options);
    // While a frame waits, the timer runs at the short drain interval, which must stay. Tick reads
    // RepeatMs when that wait ends, so the new pace takes effect then.
    if (model_.Repeating && !frameWaiting_)
        timer_.SetInterval(static_cast<std::uint32_t>(model_.Options.RepeatMs));
}

void TSendBar::Edited() {
    model_.Error.reset();
}

// Gives the frame, or nothing with the reason in Status. Error is set just for a line that cannot
// be read; an empty frame or a closed port leaves it clear, as the text itself has no mistake to
// mark.
std::optional<std::string> TSendBar::Compose(const std::string& line) {
    const TSendTextResult r = ComposeSendLine(line, model_.Options.Send);
    if (!r.Ok()) {
        model_.Error = r.Error;
        // Position counts from 0 and the status from 1: a mistake at position 4 reads "(at 5)".
        model_.Status = r.Error->Reason + " (at " + std::to_string(r.Error->Position + 1) + ")";
        return std::nullopt;
    }
    model_.Error.reset();
    if (r.Bytes.empty()) {
        model_.Status = "nothing to send";
        return std::nullopt;
    }
    if (!port_.Open() || port_.State() != cpsOpen) {
        model_.Status = "not sent: the port is not open";
        return std::nullopt;
    }
    return r.Bytes;
}

// Puts the frame in the output buffer, or returns false with the reason in Status. With room for
// 10 bytes, a frame of 12 is refused outright. Exceptions from the port end here as a status text,
// so Send's callers need not catch them.
bool TSendBar::Queue(const std::string& frame) {
    try {
        // A frame goes whole or not at all: half a frame is a wrong frame.
        TApdBaseDispatcher* d = port_.RequireDispatcher();
        if (d->OutputRoom() < frame.size()) {
            model_.Status = "not sent: the output buffer is full";
            return false;
        }
        port_.SendString(frame);
        return true;
    } catch (const std::exception& e) {
        model_.Status = std::string("not sent: ") + e.what();
        return false;
    }
}

bool TSendBar::Send(const std::string& line) {
    const auto frame = Compose(line);
    if (!frame || !Queue(*frame)) return false;
    model_.Status = "sent " + std::to_string(frame->size()) + " bytes";
    // The history keeps the line as typed, not its bytes, so that it can be recalled and edited.
    // It is added after queueing, so a refused line does not join.
    history_.Add(line);
    if (com_ > 0) history_.Save(com_);
    return true;
}

// The first frame goes through Send, so the line joins the history once and the count starts at 1.
// Later frames come from frame_, so changing the options or the text does not alter a repeat
// already running. An earlier repeat is stopped first and stays stopped if the new line is
// refused.
bool TSendBar::StartRepeat(const std::string& line) {
    if (model_.Repeating) StopRepeat();
    if (!Send(line)) return false;
    frame_ = *Compose(line);
    model_.Repeating = true;
    model_.RepeatsSent = 1;
    frameWaiting_ = false;
    timer_.SetInterval(static_cast<std::uint32_t>(model_.Options.RepeatMs));
    timer_.SetEnabled(true);
    return true;
}

void TSendBar::StopRepeat() {
    // Without a running repeat the status stays as it is, so a caller may stop unconditionally.
    if (!model_.Repeating) return;
    timer_.SetEnabled(false);
    model_.Repeating = false;
    model_.Status = "repeat stopped after " + std::to_string(model_.RepeatsSent) + " frames";
}

void TSendBar::EndRepeat(const std::string& why) {
    // StopRepeat writes its own status, so the reason must be set after it.
    StopRepeat();
    model_.Status = why;
    Changed();
}

void TSendBar::Tick() {
    if (!port_.Open() || port_.State() != cpsOpen) {
        EndRepeat("repeat stopped: the port closed");
        return;
    }
    try {
        TApdBaseDispatcher* d = port_.RequireDispatcher();
        // The frame before is still waiting for the line: the next one waits too,
        // looking again soon, so the pace is the line's when it is the slower.
        if (d->OutputCount() > 0 || d->OutputRoom() < frame_.size()) {
            // The interval is shortened once per wait. With a repeat of 1000 ms and a frame that
            // takes 1200 ms to drain, the tick at 1000 finds bytes left, and looks then come 5 ms
            // apart until the buffer is empty.
            if (!frameWaiting_) {
                frameWaiting_ = true;
                timer_.SetInterval(kDrainLookMs);
            }
            return;
        }
        port_.SendString(frame_);
    } catch (const std::exception& e) {
        EndRepeat(std::string("repeat stopped: ") + e.what());
        return;
    }
    // Reached after SendString returned without throwing, so a failed frame is not counted.
    ++model_.RepeatsSent;
    // The normal pace resumes from the frame just sent, not from the time it was first due.
    if (frameWaiting_) {
        frameWaiting_ = false;
        timer_.SetInterval(static_cast<std::uint32_t>(model_.Options.RepeatMs));
    }
    model_.Status = "sent " + std::to_string(model_.RepeatsSent) + " frames";
    Changed();
}

}  // namespace velmora
