// A window-host client that records what the host tells it and paints through a
// function the test gives, and pixel helpers for grabbed pictures.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/WindowHost.h"
#include "qt/QtWindowHost.h"

namespace velmora::testing {

struct TScrollRequest {
    TScrollBarKind Bar;
    int Code;
    int Position;
    friend bool operator==(const TScrollRequest&, const TScrollRequest&) = default;
};

// Each kind of call goes to its own list, so order is kept within a list but not between, say, a
// key stroke and a mouse event. Nothing here empties the lists; a test that runs several cases
// clears them itself.
class TRecordingClient : public TWindowHostClient {
  public:
    std::function<void(TCanvas&)> OnPaint;
    std::vector<TRect> PaintClips;
    std::vector<std::string> Events;
    std::vector<TScrollRequest> Scrolls;
    // Key strokes as "down 0x0D data 0x001C0001", "char 0x0D", "up 0x0D".
    std::vector<std::string> Keys;
    // Zero, the default, consumes nothing.
    std::uint16_t ConsumeKey = 0;  // a key-down of this code is consumed
    int Width = 0;
    int Height = 0;

    void HostCreated() override { Events.push_back("created"); }
    void HostDestroying() override { Events.push_back("destroying"); }
    void HostPaint(TCanvas& canvas) override {
        // Recorded before OnPaint runs, since the painting function may narrow the clip.
        PaintClips.push_back(canvas.ClipRect());
        if (OnPaint) OnPaint(canvas);
    }
    void HostResized(int width, int height) override {
        Width = width;
        Height = height;
    }
    void HostFocusChanged(bool focused) override {
        Events.push_back(focused ? "focus" : "unfocus");
    }
    void HostKeyDown(std::uint16_t& key, TShiftState shift, std::uint32_t keyData) override {
        char line[64];
        std::snprintf(line, sizeof line, "down 0x%02X shift %d data 0x%08X", key, shift, keyData);
        Keys.push_back(line);
        // The stroke is recorded first, so a consumed key still appears in Keys. Setting key to
        // zero tells the host that it was dealt with, and no character follows.
        if (ConsumeKey && key == ConsumeKey) key = 0;
    }
    void HostKeyUp(std::uint16_t& key, TShiftState) override {
        char line[32];
        std::snprintf(line, sizeof line, "up 0x%02X", key);
        Keys.push_back(line);
    }
    void HostKeyPress(char& key) override {
        char line[32];
        // Where char is signed, 0xE9 would widen to a negative int and print as 0xFFFFFFE9 without
        // the cast.
        std::snprintf(line, sizeof line, "char 0x%02X", static_cast<unsigned char>(key));
        Keys.push_back(line);
    }
    void HostMouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        Events.push_back(Mouse("down", static_cast<int>(b), s, x, y));
    }
    void HostMouseMove(TShiftState s, int x, int y) override {
        Events.push_back(Mouse("move", -1, s, x, y));
    }
    void HostMouseUp(TMouseButton b, TShiftState s, int x, int y) override {
        Events.push_back(Mouse("up", static_cast<int>(b), s, x, y));
    }
    void HostScroll(TScrollBarKind bar, int code, int position) override {
        Scrolls.push_back({bar, code, position});
    }

  private:
    // A move has no button and passes -1, so moving to 3,4 with no shift state reads "move b-1 s0
    // 3,4".
    static std::string Mouse(const char* what, int button, TShiftState s, int x, int y) {
        return std::string(what) + " b" + std::to_string(button) + " s" + std::to_string(s) + " " +
               std::to_string(x) + "," + std::to_string(y);
    }
};

inline QImage Grab(TQtWindowHost& host) {
    // RGB32 pixels read back with full alpha, as the values from Rgb() have, so the two compare
    // directly.
    return host.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Shows the host's widget as an active top-level window of the given client size.
inline void ShowHost(TQtWindowHost& host, int width, int height) {
    host.SetBorder(false);
    host.Widget()->resize(width, height);
    host.Widget()->show();
    host.Widget()->activateWindow();
    // Delivers the pending show and resize events. Activation may take longer on some window
    // systems, so a test that depends on focus still has to wait for the active window.
    QApplication::processEvents();
}

inline QRgb Rgb(TColor c) {
    // TColor holds red in its lowest byte and blue in the third, the reverse of QRgb: 0x0000FF
    // becomes 0xFFFF0000.
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace velmora::testing
