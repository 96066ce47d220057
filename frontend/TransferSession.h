// A file transfer started from the window (File > Send file..., Receive file...), and
// ZMODEM receiving started by itself when the far end's sender begins.
//
// The protocol runs on a worker thread over a channel on the port's dispatcher
// (transfer/PortChannel.h). While it runs the terminal lets go of the port, so that
// the protocol gets every byte and the screen no protocol noise; a raw send leaves
// the terminal on the port (the device's echo is shown). Progress is read from a
// platform timer ten times a second: bytes, rate, time left. Cancel asks for the
// protocol's own cancel (CAN CAN... for X/Y/ZMODEM). The port closing (or the window
// going) cancels and waits for the worker, which never outlives the port.
//
// Stored under "Software\Velmora\Transfer": "Folder" (received files; the home
// folder when none), "AutoZmodem" (on unless switched off), "CharDelay",
// "LineDelay" (raw sending, ms), "Protocol" (the last one picked).
//
// GUI thread only (the worker's state behind a mutex of its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Timer.h"
#include "transfer/TransferProtocols.h"
#include "transfer/ZmodemStartDetector.h"

namespace velmora {

class TApdCustomComPort;
class TAdTerminal;

struct TTransferSettings {
    std::string Folder;
    bool AutoZmodem = true;
    TRawDelays Delays;
    TProtocol Protocol = TProtocol::Ymodem;
};
TTransferSettings LoadTransferSettings();
void SaveTransferSettings(const TTransferSettings& settings);

struct TTransferModel {
    bool Active = false;
    bool Sending = false;
    TProtocol Protocol = TProtocol::Raw;
    std::string File;
    std::uint64_t Done = 0;
    std::optional<std::uint64_t> Total;
    double BytesPerSecond = 0;
    std::optional<int> SecondsLeft;
    // "YMODEM: board.bin 12,288 of 65,536 bytes, 11.2 KB/s, 5 s left".
    std::string Text;
    // How the last transfer ended, one line; empty while one runs.
    std::string Result;
    bool Ok = false;
};

class TTransferSession {
  public:
    static constexpr int kProgressMs = 100;

    TTransferSession(TAdTerminal& terminal, TApdCustomComPort& port);
    ~TTransferSession();
    TTransferSession(const TTransferSession&) = delete;
    TTransferSession& operator=(const TTransferSession&) = delete;

    // False with error set (nothing started) when the protocol cannot do it, a file
    // cannot be read, the target is not a folder, the port is closed or a transfer
    // runs already.
    bool StartSend(TProtocol protocol, const std::vector<std::string>& paths, std::string& error);
    bool StartReceive(TProtocol protocol, const std::string& target, std::string& error);
    void Cancel();
    // The port is going: a transfer is cancelled and its worker waited for.
    void PortClosing();

    const TTransferModel& Model() const { return model_; }
    const TTransferSettings& Settings() const { return settings_; }
    void SetSettings(const TTransferSettings& settings);

    // Received data as the terminal takes it: a ZMODEM sender's start there begins
    // a receive into the folder (when AutoZmodem), from a timer, not inside the
    // terminal's intake.
    void Received(const std::uint8_t* data, std::size_t count);
    int ZmodemStartsSeen() const { return zmodemStarts_; }

    std::function<void()> OnChanged;
    // A transfer ended; the message says how ("YMODEM receive failed: ...").
    std::function<void(const std::string& message)> OnEnded;

  private:
    struct TShared;
    bool Start(bool sending, TProtocol protocol, TTransferJob job, std::string& error);
    void Poll();
    void Finish();
    void StartZmodemReceive();

    TAdTerminal& terminal_;
    TApdCustomComPort& port_;
    TTransferSettings settings_;
    TTransferModel model_;
    std::shared_ptr<TShared> shared_;
    std::unique_ptr<class TPortChannel> channel_;
    std::thread worker_;
    bool detached_ = false;
    std::chrono::steady_clock::time_point started_{};
    TZmodemStartDetector detector_;
    int zmodemStarts_ = 0;
    TTimer timer_;
    TTimer zmodemTimer_;
};

}  // namespace velmora
