/*
 * Runs one file transfer at a time on a worker thread and keeps a model of it for the window.
 * Start takes the terminal off the port where the protocol needs the bytes, makes the channel and
 * launches the worker, which reports through TShared under its mutex. A timer calls Poll on the
 * GUI thread to copy that progress into the model, and when the worker is done Finish joins it,
 * gives the port back to the terminal and announces the result. Received data can also start a
 * ZMODEM receive, by way of a second timer.
 */
#include "frontend/TransferSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>

#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "frontend/StoredOption.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "terminal/ADTrmTerminal.h"
#include "transfer/PortChannel.h"

namespace velmora {

namespace {

const char* const kSection = "Transfer";

std::string TransferKey() {
    return OptionKey(kSection);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = std::getenv("USERPROFILE");
    return home != nullptr ? home : ".";
}

// Inserts commas from the right, so earlier insertions don't shift the places still to come:
// 1234567 becomes 1234,567 and then 1,234,567.
std::string Amount(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

// Units are powers of 1024: 11469 bytes per second shows as 11.2 KB/s, and from 1048576 on the
// rate is in MB/s.
std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024);
    return text;
}

}  // namespace

// What the worker and the GUI thread share. Lock guards the other members while the worker runs,
// and both sides hold the object through a shared_ptr.
struct TTransferSession::TShared {
    std::mutex Lock;
    TTransferProgress Progress;
    bool Done = false;
    TTransferOutcome Outcome;
};

TTransferSettings LoadTransferSettings() {
    TTransferSettings s;
    s.AutoZmodem = ReadBoolOption(kSection, "AutoZmodem", true);
    s.Delays.CharMs = ReadIntOption(kSection, "CharDelay", 0, 0, kMaxRawDelayMs);
    s.Delays.LineMs = ReadIntOption(kSection, "LineDelay", 0, 0, kMaxRawDelayMs);
    // The number is checked against 0..Zmodem before the cast; one outside that range reads as
    // Ymodem.
    s.Protocol = static_cast<TProtocol>(ReadIntOption(kSection, "Protocol",
                                                      static_cast<int>(TProtocol::Ymodem), 0,
                                                      static_cast<int>(TProtocol::Zmodem)));
    SettingsStore store;
    if (store.OpenKeyReadOnly(TransferKey()) && store.GetValueType("Folder") == SettingType::String)
        s.Folder = store.ReadString("Folder");
    if (s.Folder.empty()) s.Folder = HomeFolder();
    return s;
}

void SaveTransferSettings(const TTransferSettings& s) {
    WriteIntOption(kSection, "AutoZmodem", s.AutoZmodem ? 1 : 0);
    WriteIntOption(kSection, "CharDelay", s.Delays.CharMs);
    WriteIntOption(kSection, "LineDelay", s.Delays.LineMs);
    WriteIntOption(kSection, "Protocol", static_cast<int>(s.Protocol));
    SettingsStore store;
    store.OpenKey(TransferKey(), true);
    store.WriteString("Folder", s.Folder);
}

TTransferSession::TTransferSession(TAdTerminal& terminal, TApdCustomComPort& port)
    : terminal_(terminal), port_(port), settings_(LoadTransferSettings()) {
    timer_.SetEnabled(false);
    timer_.SetInterval(kProgressMs);
    timer_.SetOnTimer([this](TComponent*) { Poll(); });
    zmodemTimer_.SetEnabled(false);
    zmodemTimer_.SetInterval(1);
    // Works as a one-shot: the timer switches itself off before the receive starts, so one
    // detection gives one start.
    zmodemTimer_.SetOnTimer([this](TComponent*) {
        zmodemTimer_.SetEnabled(false);
        StartZmodemReceive();
    });
}

TTransferSession::~TTransferSession() {
    // Finish, reached through PortClosing, would otherwise call back into an owner that may be
    // half destroyed.
    OnChanged = nullptr;
    OnEnded = nullptr;
    PortClosing();
}

void TTransferSession::SetSettings(const TTransferSettings& settings) {
    settings_ = settings;
    // Clamped before saving, so the stored delays stay within the range LoadTransferSettings
    // accepts.
    settings_.Delays.CharMs = std::clamp(settings_.Delays.CharMs, 0, kMaxRawDelayMs);
    settings_.Delays.LineMs = std::clamp(settings_.Delays.LineMs, 0, kMaxRawDelayMs);
    SaveTransferSettings(settings_);
}

bool TTransferSession::StartSend(TProtocol protocol, const std::vector<std::string>& paths,
                                 std::string& error) {
    const TProtocolEntry* entry = FindTransferProtocol(protocol);
    if (entry == nullptr || entry->Send == nullptr) {
        error = std::string(ProtocolName(protocol)) + " cannot send in this version";
        return false;
    }
    if (paths.empty()) {
        error = "no file to send";
        return false;
    }
    // A protocol without batch support is refused here, before any file is looked at.
    if (paths.size() > 1 && !entry->Batch) {
        error = std::string(entry->Label) + " sends one file at a time";
        return false;
    }
    TTransferJob job;
    for (const std::string& path : paths) {
        const auto f = DescribeSendFile(path, error);
        // One file that cannot be described refuses the whole batch; DescribeSendFile has been
        // given error to fill.
        if (!f) return false;
        job.Files.push_back(*f);
    }
    job.Delays = settings_.Delays;
    return Start(true, protocol, std::move(job), error);
}

bool TTransferSession::StartReceive(TProtocol protocol, const std::string& target,
                                    std::string& error) {
    const TProtocolEntry* entry = FindTransferProtocol(protocol);
    if (entry == nullptr || entry->Receive == nullptr) {
        error = std::string(ProtocolName(protocol)) + " cannot receive in this version";
        return false;
    }
    std::error_code ec;
    // A protocol that receives into a file takes target as a file path, so the folder test applies
    // to the others. The error_code overload keeps a bad path from throwing.
    if (!entry->ReceivesIntoFile && !std::filesystem::is_directory(target, ec)) {
        error = target + " is not a folder";
        return false;
    }
    TTransferJob job;
    job.Target = target;
    return Start(false, protocol, std::move(job), error);
}

// Checks that nothing runs and the port is open before it changes anything, so a refusal leaves
// terminal and model as they were. StartSend and StartReceive have already made sure that the
// protocol exists and supports the direction.
bool TTransferSession::Start(bool sending, TProtocol protocol, TTransferJob job,
                             std::string& error) {
    if (model_.Active) {
        error = "a transfer is under way";
        return false;
    }
    if (!port_.Open() || port_.State() != cpsOpen || port_.ActiveDispatcher() == nullptr) {
        error = "the port is not open";
        return false;
    }
    const TProtocolEntry* entry = FindTransferProtocol(protocol);
    TApdBaseDispatcher& dispatcher = *port_.ActiveDispatcher();
    // The protocol takes every byte from the terminal, or (raw) leaves them to it.
    detached_ = entry->TakesReceivedData && terminal_.Attached();
    // The terminal lets go before the channel is made, so the two don't both take received bytes.
    // detached_ tells Finish whether to attach it again.
    if (detached_) terminal_.DetachFromPort();
    channel_ = std::make_unique<TPortChannel>(dispatcher, entry->TakesReceivedData
                                                              ? TPortChannel::TReading::Reads
                                                              : TPortChannel::TReading::WriteOnly);
    shared_ = std::make_shared<TShared>();
    model_ = {};
    model_.Active = true;
    model_.Sending = sending;
    model_.Protocol = protocol;
    model_.Text = std::string(entry->Label) + (sending ? ": starting" : ": waiting for the sender");
    started_ = std::chrono::steady_clock::now();
    const TTransferRun run = sending ? entry->Send : entry->Receive;
    // The worker owns the job and a share of TShared but has a bare pointer to the channel, so
    // channel_ must live until the thread is joined.
    worker_ = std::thread([run, job = std::move(job), shared = shared_, channel = channel_.get()] {
        TProgressFn progress = [&shared](const TTransferProgress& p) {
            std::lock_guard<std::mutex> lock(shared->Lock);
            shared->Progress = p;
        };
        TTransferOutcome outcome;
        // An exception leaving a thread function would end the program; here its text becomes the
        // reason for the failure.
        try {
            outcome = run(*channel, job, progress);
        } catch (const std::exception& e) {
            outcome.Reason = e.what();
        }
        // Outcome and Done change under one lock, so whoever sees Done also sees the finished
        // outcome.
        std::lock_guard<std::mutex> lock(shared->Lock);
        shared->Outcome = std::move(outcome);
        shared->Done = true;
    });
    timer_.SetEnabled(true);
    if (OnChanged) OnChanged();
    return true;
}

void TTransferSession::Cancel() {
    // Just asks: the worker goes on until the protocol has wound up, and Poll then sees it end.
    if (channel_) channel_->RequestCancel();
}

void TTransferSession::Poll() {
    if (!shared_) return;
    TTransferProgress p;
    bool done = false;
    {
        // The lock covers two copies and is released before any text is built or callback runs, so
        // the worker is held up briefly at most.
        std::lock_guard<std::mutex> lock(shared_->Lock);
        p = shared_->Progress;
        done = shared_->Done;
    }
    if (done) {
        Finish();
        return;
    }
    const TProtocolEntry* entry = FindTransferProtocol(model_.Protocol);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    model_.File = p.File;
    model_.Done = p.Done;
    model_.Total = p.Total;
    // In the first 0.2 seconds the rate stays 0, as so short a time would give a wild figure; no
    // time left is shown then either.
    model_.BytesPerSecond = seconds > 0.2 ? static_cast<double>(p.Done) / seconds : 0;
    model_.SecondsLeft.reset();
    // With 12,288 of 65,536 bytes done at 11.2 KB/s, 53,248 remain, which is 4.64 s; adding 0.5
    // before the cut rounds it to 5. A total below the count done gives no estimate, since the
    // unsigned difference would wrap.
    if (p.Total && model_.BytesPerSecond > 0 && *p.Total >= p.Done)
        model_.SecondsLeft =
            static_cast<int>(static_cast<double>(*p.Total - p.Done) / model_.BytesPerSecond + 0.5);
    std::string text = std::string(entry->Label) + ": ";
    if (p.File.empty()) {
        text += model_.Sending ? "waiting for the receiver" : "waiting for the sender";
    } else {
        text += p.File + " " + Amount(p.Done);
        if (p.Total) text += " of " + Amount(*p.Total);
        text += " bytes, " + Rate(model_.BytesPerSecond);
        if (model_.SecondsLeft) text += ", " + std::to_string(*model_.SecondsLeft) + " s left";
    }
    model_.Text = text;
    if (OnChanged) OnChanged();
}

void TTransferSession::Finish() {
    // Stopped first, because the message pump below would otherwise let a timer tick call Poll and
    // enter Finish again.
    timer_.SetEnabled(false);
    // Cancelled or lost, the protocol has its own way out and its worker ends by
    // itself; the port's messages keep flowing meanwhile.
    PumpMessagesUntil(
        [this] {
            // The pump tests this from the GUI thread while the worker may still be writing, hence
            // the lock.
            std::lock_guard<std::mutex> lock(shared_->Lock);
            return shared_->Done;
        },
        60000);
    // The join comes before the channel is destroyed, as the worker uses it through a bare
    // pointer.
    if (worker_.joinable()) worker_.join();
    channel_.reset();
    // A port that is closing or closed is not given back to the terminal.
    if (detached_ && port_.State() == cpsOpen) terminal_.AttachToPort();
    detached_ = false;
    // No lock is needed now that the worker has been joined; the copies are taken before shared_
    // is released.
    const TTransferOutcome outcome = shared_->Outcome;
    const TTransferProgress last = shared_->Progress;
    shared_.reset();
    const TProtocolEntry* entry = FindTransferProtocol(model_.Protocol);
    const std::string what = std::string(entry->Label) + (model_.Sending ? " send" : " receive");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    model_.Active = false;
    model_.Ok = outcome.Ok;
    model_.Done = last.Done;
    model_.SecondsLeft.reset();
    if (outcome.Ok) {
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", seconds);
        model_.Result = what + " done: " + (last.File.empty() ? "" : last.File + ", ") +
                        Amount(last.Done) + " bytes in " + took;
    } else {
        model_.Result = what + " failed: " + outcome.Reason;
    }
    for (const std::string& path : outcome.Written) model_.Result += "; wrote " + path;
    model_.Text = model_.Result;
    // Active is already false and the channel gone, so a handler may start the next transfer.
    if (OnChanged) OnChanged();
    if (OnEnded) OnEnded(model_.Result);
}

void TTransferSession::PortClosing() {
    // A ZMODEM start already noticed but not yet acted on must not begin a receive on a closing
    // port.
    zmodemTimer_.SetEnabled(false);
    if (!model_.Active) return;
    Cancel();
    Finish();
}

void TTransferSession::Received(const std::uint8_t* data, std::size_t count) {
    // During a transfer the detector gets nothing, so data echoed in a raw send cannot trigger a
    // receive.
    if (model_.Active || !settings_.AutoZmodem) return;
    if (detector_.Feed(data, count)) {
        ++zmodemStarts_;
        zmodemTimer_.SetEnabled(true);
    }
}

void TTransferSession::StartZmodemReceive() {
    std::string error;
    if (!StartReceive(TProtocol::Zmodem, settings_.Folder, error)) {
        // Nobody called this directly to be handed the error, so a refused start is reported the
        // way an ended transfer is.
        model_.Result = "ZMODEM receive not started: " + error;
        if (OnChanged) OnChanged();
        if (OnEnded) OnEnded(model_.Result);
    }
}

}  // namespace velmora
