// A terminal control on the headless window host, with cells of 8 x 16 pixels, a
// headless application backend (clipboard, Num Lock) and a few helpers: pumping
// the GUI thread's messages, feeding text as if received, reading the screen.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::test {

// Every font shows in cells of 8 x 16 pixels.
class CellHost : public THeadlessWindowHost {
  public:
    CellHost(int width, int height) : THeadlessWindowHost(width, height, 8, 16) {}
    void SetBorder(bool on) override { border = on; }
    bool border = false;
    TTextMetric FontMetrics(const TFont&) const override {
        TTextMetric m;
        m.Height = 16;
        m.Ascent = 12;
        m.AveCharWidth = 8;
        m.MaxCharWidth = 8;
        return m;
    }
};

// Handles every message waiting for this thread now.
inline void Drain() {
    MSG m;
    while (PeekMessage(m)) DispatchMessage(m);
}

// A TTY emulator assigned to the control (not built in), recording its keys.
class RecordingEmulator : public TAdTTYEmulator {
  public:
    using TAdTTYEmulator::TAdTTYEmulator;
    void KeyDown(std::uint16_t& key, TShiftState shift) override {
        downs.push_back({key, shift});
        if (consume != 0 && key == consume) key = 0;
    }
    void KeyPress(char& key) override {
        presses += key;
        TAdTTYEmulator::KeyPress(key);
    }
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override {
        processed += static_cast<std::size_t>(count);
        TAdTTYEmulator::ProcessBlock(data, count, source);
    }
    std::vector<std::pair<std::uint16_t, TShiftState>> downs;
    std::string presses;
    std::uint16_t consume = 0;
    std::size_t processed = 0;
};

class TerminalFixture : public testing::Test {
  protected:
    explicit TerminalFixture(int width = 640, int height = 384) {
        previousBackend_ = Application().SetBackend(backend_);
        auto h = std::make_unique<CellHost>(width, height);
        host_ = h.get();
        term_.SetWindowHost(std::move(h));
        // Ticks are driven by the tests, one RefreshTimerTick at a time.
        term_.RefreshTimer()->SetEnabled(false);
        Drain();
        host_->ClearRecords();
    }
    ~TerminalFixture() override {
        term_.SetWindowHost(nullptr);
        Drain();
        Application().SetBackend(previousBackend_);
    }

    // Text shown as if received (through the queue and WM_TERMDATA).
    void Show(const std::string& text) {
        term_.DisplayString(text);
        Drain();
    }
    TAdTerminalBuffer& Buffer() { return *term_.ActiveEmulator()->Buffer(); }
    std::string ScreenRow(int row) {
        const std::uint8_t* p = Buffer().RowChars(row);
        std::string s(reinterpret_cast<const char*>(p),
                      static_cast<std::size_t>(Buffer().ColCount()));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    bool Marked(int row, int col) { return (Buffer().RowAttrs(row)[col - 1] & tcaSelected) != 0; }
    // Pixel position of the middle of a cell in view.
    int X(int col) const { return (col - term_.ViewCol()) * 8 + 4; }
    int Y(int row) const { return (row - term_.ViewRow()) * 16 + 8; }

    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    TAdTerminal term_;
    CellHost* host_ = nullptr;
};

// A terminal whose current directory is a fresh temporary folder, for its capture
// file; the folder goes when the test ends.
class CaptureFixture : public TerminalFixture {
  protected:
    CaptureFixture() {
        saved_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        std::filesystem::current_path(dir_);
    }
    ~CaptureFixture() override {
        term_.SetCapture(cmOff);
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(dir_);
    }
    std::string FileText(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

}  // namespace velmora::test
