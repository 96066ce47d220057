// The terminal control: TAdCustomTerminal holds all behaviour, TAdTerminal only
// publishes it. Part of unit ADTrmEmu (ADTrmEmu.h includes this header at its end);
// the emulator base declares the narrow interface the control implements
// (TAdTerminalHost), and the window host (platform/WindowHost.h) is what the
// control is shown through: the Qt widget in the program, the headless host in
// tests and tools.
//
// What the control does, by concern (and by file):
//   - data intake, lazy display, port binding (ADTrmTerminal.cpp);
//   - capture (ADTrmTerminalCapture.cpp);
//   - layout, view, scroll bars, painting, caret, blinking, window steps
//     (ADTrmTerminalView.cpp);
//   - keyboard, mouse selection, clipboard (ADTrmTerminalInput.cpp).
//
// ---- Threading contract ---------------------------------------------------------
// Everything runs on the GUI thread except the port data handler, which runs on the
// dispatch thread of the port's dispatcher. The two meet only in the intake: the
// byte queue, guarded by its mutex, and the control's window id, which the handler
// posts WM_TERMDATA to (only when the queue's bytes need it: while the lazy display
// paints at the refresh tick, the tick takes small arrivals itself). The handler never touches the
// control object itself: it is registered with the dispatcher under an id, and each attach makes a
// fresh link (intake, dispatcher) that the handler looks up by id and holds while it runs. A
// control that detaches, or is freed while a notification is still being delivered,
// thus leaves behind at most one late call that fills a queue nobody reads and posts
// to a window that is gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/OoMisc.h"
#include "platform/Canvas.h"
#include "platform/HostSystem.h"
#include "platform/WindowHost.h"
#include "terminal/ADTrmEmu.h"
#include "terminal/ArrivalTimes.h"
#include "terminal/TerminalFind.h"

namespace velmora {

class TApdCustomComPort;
class TTimer;
struct TAdTerminalIntake;
struct TAdTerminalPortLink;
class TAdComPortAdapter;

// The control's private messages (its own window).
constexpr UINT WM_TERMDATA = 0x7E47;      // wParam: TAdCharSource of the queued bytes
constexpr UINT WM_TERMRECREATE = 0x7E4D;  // recreate the window (scroll-bar set changed)
constexpr UINT WM_TERMATTACH = 0x7E89;    // attach to the port's dispatcher

// Standard messages the control answers.
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr LRESULT DLGC_WANTARROWS = 0x01;
constexpr LRESULT DLGC_WANTTAB = 0x02;
constexpr LRESULT DLGC_HASSETSEL = 0x08;
constexpr LRESULT DLGC_WANTCHARS = 0x80;

enum TAdCaptureMode : std::uint8_t { cmOff, cmOn, cmAppend };
enum TBorderStyle : std::uint8_t { bsNone, bsSingle };

// A growable byte queue: the held bytes sit at the start of one contiguous block
// whose capacity is a multiple of 64 and doubles as it grows. Not thread-safe by
// itself; the control guards its queue with a mutex.
class TaaByteQueue {
  public:
    TaaByteQueue();

    void PutBytes(const void* data, std::size_t count);
    // Room for count bytes right after the held ones; CommitBytes makes them held.
    std::uint8_t* ReserveBytes(std::size_t count);
    void CommitBytes(std::size_t count);
    std::size_t ByteCount() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    // The first held byte; raises Exception when count exceeds ByteCount.
    const std::uint8_t* PeekBytes(std::size_t count) const;
    // Drops the first count bytes, moving the rest to the start; raises as PeekBytes.
    void RemoveBytes(std::size_t count);
    void EmptyQueue() { count_ = 0; }
    // max(capacity, ByteCount) rounded up to a multiple of 64; the held bytes move.
    void SetCapacity(std::size_t capacity);

  private:
    void Grow(std::size_t count);
    void CheckRead(std::size_t count) const;

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

// Lists the fonts a character-set mapping draws with (the VT100 unit registers it;
// without it the control measures its own font only).
using TAdCharSetFontLister = void (*)(const TAdCharSetMapping* mapping,
                                      std::vector<std::string>& names);
void SetCharSetFontLister(TAdCharSetFontLister lister);

// A canvas that draws nowhere, for the emulator while the control has no window
// (ADTrmTerminalView.cpp).
std::unique_ptr<TCanvas> NewNullCanvas();

class TAdCustomTerminal : public TApdBaseWinControl,
                          public TAdTerminalHost,
                          public TWindowHostClient {
  public:
    using TKeyEvent =
        std::function<void(TComponent* sender, std::uint16_t& key, TShiftState shift)>;
    using TKeyPressEvent = std::function<void(TComponent* sender, char& key)>;
    using TMouseEvent = std::function<void(TComponent* sender, TMouseButton button,
                                           TShiftState shift, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(TComponent* sender, TShiftState shift, int x, int y)>;
    using TNotifyEvent = std::function<void(TComponent* sender)>;
    using TCursorMovedEvent = std::function<void(TAdTerminalBuffer* sender, int row, int col)>;

    struct TSelection {
        int StartCol = 0;
        int StartRow = 0;
        int EndCol = 0;
        int EndRow = 0;
        bool Empty() const { return StartCol == 0 && StartRow == 0 && EndCol == 0 && EndRow == 0; }
        friend bool operator==(const TSelection&, const TSelection&) = default;
    };

    explicit TAdCustomTerminal(TComponent* owner = nullptr);
    ~TAdCustomTerminal() override;

    // ---- the window ------------------------------------------------------------
    // Shows the control through host (owned from now on) and runs the window's
    // creation steps; null destroys the window. The control's messages go to its own
    // window id (Handle), which lives from the first host until the control goes or
    // the host is taken away; a recreate keeps it.
    void SetWindowHost(std::unique_ptr<TWindowHost> host);
    TWindowHost* WindowHost() const { return host_.get(); }
    bool HandleAllocated() const { return handle_ != 0; }
    // The window procedure: every message of the control's window comes here.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // ---- data side -------------------------------------------------------------
    bool Active() const { return active_; }
    void SetActive(bool value);
    TApdCustomComPort* ComPortComponent() const { return comPort_; }
    void SetComPort(TApdCustomComPort* value);
    TAdCaptureMode Capture() const { return capture_; }
    void SetCapture(TAdCaptureMode value);
    const std::string& CaptureFile() const { return captureFile_; }
    void SetCaptureFile(const std::string& value);
    // The user agreed to capture into CaptureFile although other users may write to
    // it (see PrivateFile.h); a new CaptureFile needs its own agreement.
    void SetCaptureSharedConfirmed(bool value) { captureSharedConfirmed_ = value; }
    bool HalfDuplex() const override { return halfDuplex_; }
    void SetHalfDuplex(bool value) { halfDuplex_ = value; }
    int LazyByteDelay() const { return lazyByteDelay_; }
    void SetLazyByteDelay(int value);
    int LazyTimeDelay() const { return lazyTimeDelay_; }
    void SetLazyTimeDelay(int value);
    bool UseLazyDisplay() const override { return useLazyDisplay_; }
    void SetUseLazyDisplay(bool value);

    void DisplayChar(char c);
    void DisplayString(const std::string& s);
    void RequestAttach();
    void AttachToPort();
    void DetachFromPort();

    bool AttachPending() const { return attachPending_; }
    bool Attached() const { return attached_; }
    // Bytes waiting for the emulator (any thread).
    std::size_t QueuedBytes() const;
    // How many received bytes may wait for the emulator (64 MiB unless set; at least
    // 1). When the user-interface thread falls that far behind, the terminal stops
    // taking bytes from the port: they wait in the port's buffer, then in the driver,
    // and flow control (when on) stops the far end. Nothing is dropped. Bytes the
    // program shows itself (DisplayString) are always taken.
    std::size_t IntakeLimit() const;
    void SetIntakeLimit(std::size_t bytes);
    // Answers to the far end's requests (reports, answerback) that the port could
    // not take and that were dropped, since the control was made.
    std::uint64_t DroppedAnswers() const { return droppedAnswers_; }
    void AnswerOutcome(const std::string& dropReason) override;
    bool RowFindMarks(int row, std::uint8_t* marks, int cols) const override;
    // A rule's highlight over cells already shown: the newest line among the last
    // screen rows that holds text (its whole row, or the text alone), else the
    // cursor's line; drawn like the find's marks, in kRuleMarkColours[colour]. The
    // oldest highlights go past a few thousand.
    void AddRuleHighlight(const std::string& text, bool wholeLine, int colour);
    std::size_t RuleHighlights() const { return ruleMarks_.size(); }
    TAdTerminalEmulator* ActiveEmulator() const { return activeEmulator_; }
    TAdTTYEmulator* BuiltInEmulator() const { return builtIn_.get(); }
    int LazyBytes() const { return lazyBytes_; }
    // How many times the changed cells were painted (PaintChanges), for whoever
    // checks that the display paints when it should and not more often.
    std::uint64_t PaintCount() const { return paintCount_; }
    int LazyTime() const { return lazyTime_; }
    TTimer* RefreshTimer() const { return refreshTimer_.get(); }
    // One tick of RefreshTimer: selection auto-scroll, blinking, the lazy paint.
    void RefreshTimerTick();

    // ---- emulator binding ----------------------------------------------------
    TAdTerminalEmulator* Emulator() const override;
    void SetEmulator(TAdTerminalEmulator* value) override;
    TAdTerminalPort* ComPort() const override;

    // ---- display ---------------------------------------------------------------
    int Columns() const;
    void SetColumns(int value);
    int Rows() const;
    void SetRows(int value);
    int ScrollbackRows() const;
    void SetScrollbackRows(int value);
    bool Scrollback() const { return scrollback_; }
    void SetScrollback(bool value);
    bool AutoScrollback() const { return autoScrollback_; }
    void SetAutoScrollback(bool value);
    bool FreezeScrollBack() const override { return freezeScrollBack_; }
    void SetFreezeScrollBack(bool value) { freezeScrollBack_ = value; }
    bool FollowCursor() const override { return followCursor_; }
    void SetFollowCursor(bool value);
    bool HideScrollbars() const override { return hideScrollbars_; }
    void SetHideScrollbars(bool value);
    TAdCursorType CursorType() const override { return cursorType_; }
    void SetCursorType(TAdCursorType value) override;
    int BlinkTime() const { return blinkTime_; }
    void SetBlinkTime(int value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TColor Color() const override { return color_; }
    void SetColor(TColor value) override;
    const TFont& Font() const override { return font_; }
    void SetFont(const TFont& value);
    void SetFontColor(TColor value) override;
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value) { tabStop_ = value; }

    void PaintChanges();
    void MoveScrolledPixels(TAdTerminalBuffer* b);
    // Painting at once (UseLazyDisplay off): the changes now, unless the last such
    // paint was less than kPaintFrameMs ago; then at the end of that frame, once for
    // whatever arrives until then. An echo after a quiet spell is painted at once, a
    // stream in many small pieces some 50 times a second instead of per piece.
    static constexpr std::uint32_t kPaintFrameMs = 20;
    void PaintNow();
    void InvalidateRow(int row);
    // A rectangle of the client area repainted without erasing.
    void InvalidateRect(const TRect& rect) override;
    void MeasureFont();
    void RecalcLayout();
    void SetViewCol(int col);
    void SetViewRow(int row);
    void MakeCursorVisible() override;
    void SetScrollBarsForced(bool vertical, bool horizontal) override;
    void DoCursorMoved(TAdTerminalBuffer* sender, int row, int col) override;
    bool WantsEveryCursorStep() const override {
        return CursorMovedEveryStep && static_cast<bool>(OnCursorMoved);
    }

    HWND Handle() const override { return handle_; }
    TCanvas& Canvas() override;
    int CellWidth() const override { return cellWidth_; }
    int CellHeight() const override { return cellHeight_; }
    int ViewRow() const override { return viewRow_; }
    int ViewCol() const override { return viewCol_; }
    int VisibleRows() const override { return visibleRows_; }
    int VisibleCols() const override { return visibleCols_; }
    int FullRows() const override { return fullRows_; }
    int FullCols() const override { return fullCols_; }
    const TRect& CharArea() const { return charArea_; }
    const TRect& RightStrip() const { return rightStrip_; }
    const TRect& BottomStrip() const { return bottomStrip_; }
    bool HorzBarShown() const { return horzBarShown_; }
    bool VertBarShown() const { return vertBarShown_; }
    bool WantHorzBar() const;
    bool WantVertBar() const;
    bool CaretShown() const { return caretShown_; }
    bool BlinkPhase() const { return blinkPhase_; }

    // ---- reading what arrived (ADTrmTerminalReading.cpp) --------------------------
    // While a find is shown its matches are marked in the cells (black on yellow, the
    // current one on orange), the view is scrolled to the current match, and output
    // that arrives is searched too. The control does not own the find; ShowFind(nullptr)
    // or EndFind stops using it. Call FindChanged after changing its pattern or its
    // current match.
    void ShowFind(TTerminalFind* find);
    void FindChanged();
    // Removes the marks and returns the view to the bottom.
    void EndFind();
    // While the view is scrolled back, output that scrolls the rows up moves the view
    // with them, so the rows the user reads stay in place (until they leave the
    // scrollback); off, the view keeps its row numbers and the text drifts under it.
    bool HoldScrolledView() const { return holdScrolledView_; }
    void SetHoldScrolledView(bool value) { holdScrolledView_ = value; }
    // Output arrived while the view was scrolled back, and the view has not been to the
    // bottom since. OnNewOutputBelow fires each time it changes (a window shows a mark
    // while it is true).
    bool NewOutputBelow() const { return newOutputBelow_; }
    std::function<void(TAdCustomTerminal* sender)> OnNewOutputBelow;
    bool ViewAtBottom() const;
    void ViewToBottom();
    // Selects every cell of the scrollback and the screen.
    void SelectAll();
    // Selects the word (a double click) or the line, wrapped rows and all (a triple
    // click) at a point of the client area. A word is a run of cells that are neither
    // blank nor one of the quotes, brackets and separators around words in a log.
    void SelectUnitAt(int x, int y, bool wholeLine);
    // Fired with the text each time a selection is copied (which also makes it the
    // platform's primary selection, where it has one).
    std::function<void(TAdCustomTerminal* sender, const std::string& text)> OnSelectionCopied;
    // The selection's text as it is copied: see SpanText (TerminalText.h).
    std::string SelectionText() const;
    // Writes the scrollback's and the screen's text (TerminalText.h's AllText, with
    // line ends of the platform's text files) into a file created as the capture file
    // is. Empty, or why nothing (or not all) was written (a refused name, a full disk).
    // edit, when given, changes the text before it is written.
    std::string SaveText(const std::string& path,
                         const std::function<void(std::string&)>& edit = {}) const;

    // ---- input -------------------------------------------------------------------
    bool WantAllKeys() const { return wantAllKeys_; }
    void SetWantAllKeys(bool value) { wantAllKeys_ = value; }
    bool MouseSelect() const { return mouseSelect_; }
    void SetMouseSelect(bool value);
    bool AutoCopy() const { return autoCopy_; }
    void SetAutoCopy(bool value) { autoCopy_ = value; }
    bool PasteToPort() const { return pasteToPort_; }
    void SetPasteToPort(bool value) { pasteToPort_ = value; }
    bool PasteToScreen() const { return pasteToScreen_; }
    void SetPasteToScreen(bool value) { pasteToScreen_ = value; }

    void StartSelection(int x, int y);
    void ExtendSelection(int x, int y);
    void ClearSelection();
    void CopySelection();
    void PasteClipboard();
    bool IsCopyKey(std::uint16_t key, TShiftState shift) const;
    bool Selecting() const { return selecting_; }
    bool HasSelection() const { return hasSelection_; }
    const TSelection& Selection() const { return selection_; }

    // ---- window host client ------------------------------------------------------
    void HostCreated() override;
    void HostDestroying() override;
    void HostPaint(TCanvas& canvas) override;
    void HostResized(int width, int height) override;
    void HostFocusChanged(bool focused) override;
    void HostKeyDown(std::uint16_t& key, TShiftState shift, std::uint32_t keyData) override;
    void HostKeyUp(std::uint16_t& key, TShiftState shift) override;
    void HostKeyPress(char& key) override;
    bool HostKeyText(char32_t ch, bool hasByte) override;
    void HostMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void HostMouseMove(TShiftState shift, int x, int y) override;
    void HostMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void HostScroll(TScrollBarKind bar, int code, int position) override;

    // ---- intake ----------------------------------------------------------------------
    // A stage between the received bytes and the emulator, for display modes: given
    // the bytes as they came, it writes what the emulator is to be shown. The capture
    // file still gets the bytes as they came, and whatever emulator is active gets
    // what the stage wrote, so a stage switched on or off never changes the screen's
    // buffer nor loses a byte. Bytes written locally (echo, notes) pass unchanged.
    using TIntakeStage = std::function<void(const std::uint8_t* data, std::size_t count,
                                            const TAdArrivalTimes& times, std::string& shown)>;
    void SetIntakeStage(TIntakeStage stage) { intakeStage_ = std::move(stage); }
    // A stage between the bytes and the capture file (timestamps, escapes taken out):
    // given what reached the intake, it writes what the file is to hold. Without one
    // the file gets the bytes as they came.
    using TCaptureStage = TIntakeStage;
    void SetCaptureStage(TCaptureStage stage) { captureStage_ = std::move(stage); }
    // The clock arrivals are stamped with (tests give a fake one); the port data
    // handler calls it on the dispatch thread, under the intake's lock, so it must be
    // quick and safe to call from there.
    using TArrivalClock = std::function<TAdArrivalTimes::TTime()>;
    void SetArrivalClock(TArrivalClock clock);
    // The same for the local echo of what the user sends, and the colour it is shown
    // in (none: as received text is).
    // (The echo has no arrival times: it is shown as it is typed.)
    using TEchoStage =
        std::function<void(const std::uint8_t* data, std::size_t count, std::string& shown)>;
    void SetEchoStage(TEchoStage stage) { echoStage_ = std::move(stage); }
    void SetEchoColor(std::optional<TColor> color) { echoColor_ = color; }
    std::optional<TColor> EchoColor() const { return echoColor_; }
    void ShowEcho(TAdTerminalEmulator& emulator, const std::uint8_t* data, int count) override;

    // ---- events --------------------------------------------------------------------
    TCursorMovedEvent OnCursorMoved;
    // An answer to the far end was dropped (reason: the port's refusal). Called for
    // the first of a run only: once one goes out again, the next drop is told again.
    std::function<void(TComponent* sender, const std::string& reason)> OnAnswersDropped;
    // A write to the capture file failed (a full disk, the file-size limit): the
    // capture has stopped (Capture is cmOff), what came before is in the file.
    std::function<void(TComponent* sender, const std::string& reason)> OnCaptureStopped;
    // True: OnCursorMoved sees every step of the cursor, one per character written. A
    // handler that cares only where the cursor ends up sets it false; a stretch of text
    // along a row is then reported by its first step and its last, which is much cheaper.
    bool CursorMovedEveryStep = true;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    // A typed character the port's encoding has no byte for (8-bit, a character beyond
    // the code page): it is not sent, and the window says why.
    std::function<void(TComponent* sender, char32_t ch)> OnCharacterNotSent;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnExit;

  private:
    // Window steps.
    void CreateWnd(bool newHandle);
    void DestroyWnd(bool keepHandle);
    void BindPortOnCreate();
    void UnbindPortOnDestroy();
    void RecreateWnd();
    // Data.
    void TermData(WPARAM wParam);
    void LazyPaintStep();
    void CloseCapture();
    void OpenCapture(TAdCaptureMode mode);
    void WriteCapture(const std::uint8_t* data, std::size_t count);
    // Writes a block to the capture through the capture stage, if there is one.
    void CaptureBlock(const std::uint8_t* data, std::size_t count, const TAdArrivalTimes& times);
    // Writes the bytes still waiting for the emulator to the capture (they go no
    // further: the control is going).
    void CaptureQueuedBytes();
    void QueueLocal(const void* data, std::size_t count);
    // Posts WM_TERMDATA for the waiting bytes unless one is on its way already.
    void PostTermData(WPARAM source);
    void LoadStep();
    void DropLink();
    void StorePort(TApdCustomComPort* port);
    // View.
    TAdTerminalBuffer* ActiveBuffer() const;
    int CellW() const { return cellWidth_ > 0 ? cellWidth_ : 1; }
    int CellH() const { return cellHeight_ > 0 ? cellHeight_ : 1; }
    int ClientWidth() const;
    int ClientHeight() const;
    void UpdateHorzBar();
    void UpdateVertBar();
    void RemoveHorzBar();
    void RemoveVertBar();
    void FitVertBar();
    void UpdateBars();
    void ScrollHorz(int code, int position);
    void ScrollVert(int code, int position);
    void ClipToCells(TCanvas& canvas);
    void BlinkStep();
    // Caret.
    void CreateCursorCaret();
    void DestroyCursorCaret();
    void HideCursor();
    void ShowCursor();
    void PlaceCaret();
    // Input.
    void AutoScrollStep();
    void CancelMode();
    void ClampToCells(int& x, int& y) const;
    void MarkRows(int fromRow, int toRow, const TSelection& sel, bool on);
    void SetRowMarks(int row, int fromCol, int toCol, bool on);

    // The window.
    std::unique_ptr<TWindowHost> host_;
    HWND handle_ = 0;
    TCanvas* paintCanvas_ = nullptr;  // the paint request's canvas while it runs
    std::unique_ptr<TCanvas> spareCanvas_;

    // Data side.
    std::shared_ptr<TAdTerminalIntake> intake_;
    std::uintptr_t linkId_ = 0;  // the registered port link, 0 while detached
    // The queue the GUI thread works on: swapped with the intake's under its lock,
    // so the emulator reads bytes no append can move.
    TaaByteQueue drainQueue_;
    TIntakeStage intakeStage_;
    TCaptureStage captureStage_;
    TAdArrivalTimes drainTimes_;  // the arrivals of drainQueue_'s bytes
    std::string captured_;        // what the capture stage made of them
    TEchoStage echoStage_;
    std::optional<TColor> echoColor_;
    std::string echoStaged_;
    std::string staged_;  // what the intake stage made of the bytes being shown
    // TermData is running: a nested call (from a message loop a user hook runs inside
    // the emulator) leaves the bytes to it, and it posts itself again for them.
    bool inTermData_ = false;
    bool termDataDeferred_ = false;
    std::unique_ptr<TAdTTYEmulator> builtIn_;
    TAdTerminalEmulator* activeEmulator_ = nullptr;
    TApdCustomComPort* comPort_ = nullptr;
    std::unique_ptr<TAdComPortAdapter> portAdapter_;
    std::unique_ptr<TTimer> refreshTimer_;
    std::unique_ptr<TTimer> frameTimer_;  // made at the first paint deferred to a frame's end
    std::uint32_t lastPaintAt_ = 0;       // MillisecondClock of the last PaintNow paint
    bool paintedNow_ = false;             // PaintNow has painted (lastPaintAt_ is set)
    bool framePending_ = false;           // the frame's end paints what waits
    int paintedViewRow_ = 1;              // the view's top row at the last PaintChanges
    void FrameEnd();
    bool active_ = false;
    bool attachPending_ = false;
    // The window is being made again while attached: the re-attach keeps the cursor.
    bool reattachAfterRecreate_ = false;
    bool attached_ = false;
    bool attaching_ = false;
    TAdCaptureMode capture_ = cmOff;
    std::string captureFile_ = "ZIDADADO.CAP";
    ExclusiveFile captureOut_;
    bool captureSharedConfirmed_ = false;
    bool halfDuplex_ = false;
    std::uint64_t droppedAnswers_ = 0;
    bool answersDropping_ = false;  // the current run of drops has been told
    int lazyByteDelay_ = 200;
    int lazyTimeDelay_ = 100;
    bool useLazyDisplay_ = true;
    int lazyBytes_ = 0;
    std::uint64_t paintCount_ = 0;
    bool textSinceTick_ = false;  // received text handled since the last timer tick
    int lazyTime_ = 0;

    // Display.
    bool scrollback_ = false;
    bool autoScrollback_ = true;
    bool freezeScrollBack_ = true;
    bool followCursor_ = true;
    bool hideScrollbars_ = false;
    TAdCursorType cursorType_ = ctBlock;
    int blinkTime_ = 500;
    TBorderStyle borderStyle_ = bsSingle;
    TColor color_ = clBlack;
    TFont font_;
    bool ctl3D_ = true;
    int width_ = 300;
    int height_ = 200;
    bool tabStop_ = false;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    int viewCol_ = 1;
    int viewRow_ = 1;
    int visibleCols_ = 0;
    int fullCols_ = 0;
    int visibleRows_ = 0;
    int fullRows_ = 0;
    TRect charArea_;
    TRect rightStrip_;
    TRect bottomStrip_;
    bool horzBarShown_ = false;
    bool vertBarShown_ = false;
    bool horzBarForced_ = false;
    bool vertBarForced_ = false;
    bool caretCreated_ = false;
    bool caretShown_ = false;
    int blinkElapsed_ = 0;
    bool blinkPhase_ = false;

    // Input.
    bool wantAllKeys_ = true;
    bool mouseSelect_ = true;
    bool autoCopy_ = true;
    bool pasteToPort_ = false;
    bool pasteToScreen_ = false;
    bool selecting_ = false;
    bool hasSelection_ = false;
    int selAnchorCol_ = 0;
    int selAnchorRow_ = 0;
    TSelection selection_;
    TSelection marked_;  // the cells that carry the selected mark (empty: none)

    // Reading.
    void AfterOutput();
    void MarkFind(bool on);
    void ScrollToFindMatch();
    void SelectCells(int startRow, int startCol, int endRow, int endCol);
    TTerminalFind* find_ = nullptr;
    // The matches drawn over the cells (sorted, as the find gives them), and which is
    // current (-1: none).
    std::vector<TFindMatch> findMarks_;
    struct TRuleMark {
        std::int64_t Row;  // stable row (TTerminalFind::StableRow)
        int FromCol;
        int ToCol;
        std::uint8_t Mark;
    };
    std::vector<TRuleMark> ruleMarks_;  // in the order they came
    int findMarkedCurrent_ = -1;
    bool holdScrolledView_ = false;
    bool newOutputBelow_ = false;
    void SetNewOutputBelow(bool waiting);
    // The buffer's RowsScrolledOff when output was last handled, and that buffer.
    const TAdTerminalBuffer* scrollSeenBuffer_ = nullptr;
    std::int64_t scrollSeen_ = 0;
};

// Publishes the properties; adds no behaviour.
class TAdTerminal : public TAdCustomTerminal {
  public:
    using TAdCustomTerminal::TAdCustomTerminal;
};

}  // namespace velmora
