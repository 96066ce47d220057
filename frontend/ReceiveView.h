// How received bytes are shown, without changing them: display modes that sit
// between the terminal control and its emulator.
//
//   - new line on LF: a received LF also returns the cursor (LF shown as CR LF);
//   - timestamps: "[hh:mm:ss.mmm] " (local time) before the first byte of each
//     received line;
//   - hex view: each 16 received bytes as one row "00000010  48 65 ... |He...|".
//
// The control hands the capture file the bytes as they came, before the emulator
// sees them, and the port never sees any of this: only what the emulator is given
// changes. Bytes the window itself writes (the local echo of typed keys, messages)
// pass unchanged.
//
// TReceiveView holds the state of the modes across blocks; TViewTTYEmulator and
// TViewVT100Emulator are the two emulators with the modes in front of them. They
// share the view with the window, and may outlive it as components of the form.
//
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

namespace velmora {

class TReceiveView {
  public:
    struct TModes {
        bool NewLineOnLF = false;
        bool Timestamps = false;
        bool HexView = false;
        friend bool operator==(const TModes&, const TModes&) = default;
    };
    using TClock = std::function<std::chrono::system_clock::time_point()>;

    // Changing a mode starts the next received byte on a fresh line of its own.
    void SetModes(const TModes& modes);
    const TModes& Modes() const { return modes_; }
    bool PassThrough() const {
        return !modes_.NewLineOnLF && !modes_.Timestamps && !modes_.HexView;
    }
    // For tests: the clock the timestamps read.
    void SetClock(TClock clock) { clock_ = std::move(clock); }

    // What the emulator is to be given for these received bytes.
    void Transform(const std::uint8_t* data, int count, std::string& out);

    // "[12:34:56.789] " in local time.
    static std::string TimestampText(std::chrono::system_clock::time_point when);

  private:
    void TransformText(const std::uint8_t* data, int count, std::string& out);
    void TransformHex(const std::uint8_t* data, int count, std::string& out);
    void AppendHexRow(std::string& out) const;

    TModes modes_;
    TClock clock_;
    bool atLineStart_ = true;
    // Hex view: the row being filled and the offset of its first byte. A row that is
    // not full yet is shown and then written over, from its start, as it fills.
    std::uint8_t row_[16] = {};
    int rowCount_ = 0;
    std::uint64_t rowOffset_ = 0;
    bool rowShown_ = false;
};

// The emulators with the display modes in front. The view is the window's, shared.
class TViewTTYEmulator : public TAdTTYEmulator {
  public:
    TViewTTYEmulator(TComponent* owner, std::shared_ptr<TReceiveView> view)
        : TAdTTYEmulator(owner), view_(std::move(view)) {}
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override;

  private:
    std::shared_ptr<TReceiveView> view_;
    std::string shown_;
};

class TViewVT100Emulator : public TAdVT100Emulator {
  public:
    TViewVT100Emulator(TComponent* owner, std::shared_ptr<TReceiveView> view)
        : TAdVT100Emulator(owner), view_(std::move(view)) {}
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override;

  private:
    std::shared_ptr<TReceiveView> view_;
    std::string shown_;
};

}  // namespace velmora
