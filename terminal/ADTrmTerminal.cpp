// The terminal control's data side: the byte queue, construction and destruction,
// the emulator binding, WM_TERMDATA, the lazy display, local writes, the window
// procedure and the window's create and destroy steps. The port binding (attach,
// detach, the dispatch thread's data handler) is in ADTrmTerminalPort.cpp, capture in
// ADTrmTerminalCapture.cpp, layout and painting in ADTrmTerminalView.cpp, input in
// ADTrmTerminalInput.cpp.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "platform/PrivateFile.h"
#include "platform/SystemError.h"
#include "platform/Timer.h"
#include "terminal/ADTrmEmu.h"
#include "terminal/ADTrmTerminalPortLink.h"

namespace velmora {

// ---- TaaByteQueue -------------------------------------------------------------

namespace {

constexpr std::size_t kQueueGranule = 64;

std::size_t RoundUpToGranule(std::size_t n) {
    if (n > SIZE_MAX - (kQueueGranule - 1)) throw EOutOfMemory();
    return (n + kQueueGranule - 1) / kQueueGranule * kQueueGranule;
}

}  // namespace

TaaByteQueue::TaaByteQueue() {
    SetCapacity(kQueueGranule);
}

void TaaByteQueue::Grow(std::size_t count) {
    if (count > SIZE_MAX - count_) throw EOutOfMemory();
    std::size_t capacity = capacity_;
    while (count_ + count > capacity) {
        if (capacity > SIZE_MAX / 2) throw EOutOfMemory();
        capacity *= 2;
    }
    if (capacity != capacity_) SetCapacity(capacity);
}

void TaaByteQueue::PutBytes(const void* data, std::size_t count) {
    if (count == 0) return;
    Grow(count);
    std::memcpy(data_.get() + count_, data, count);
    count_ += count;
}

std::uint8_t* TaaByteQueue::ReserveBytes(std::size_t count) {
    Grow(count);
    return data_.get() + count_;
}

void TaaByteQueue::CommitBytes(std::size_t count) {
    // More than was reserved would hold bytes nobody wrote, or run past the block.
    if (count > capacity_ - count_)
        throw Exception("TaaByteQueue.CommitBytes: more bytes than the reserved room");
    count_ += count;
}

void TaaByteQueue::CheckRead(std::size_t count) const {
    if (count > count_)
        throw Exception("Not enough data in queue (" + std::to_string(count_) +
                        " bytes) to satisfy read request (" + std::to_string(count) + " bytes)");
}

const std::uint8_t* TaaByteQueue::PeekBytes(std::size_t count) const {
    CheckRead(count);
    return data_.get();
}

void TaaByteQueue::RemoveBytes(std::size_t count) {
    CheckRead(count);
    std::memmove(data_.get(), data_.get() + count, count_ - count);
    count_ -= count;
}

void TaaByteQueue::SetCapacity(std::size_t capacity) {
    const std::size_t newCapacity = RoundUpToGranule(std::max(capacity, count_));
    auto block = std::make_unique<std::uint8_t[]>(newCapacity);
    if (count_ > 0) std::memcpy(block.get(), data_.get(), count_);
    data_ = std::move(block);
    capacity_ = newCapacity;
}

namespace {

constexpr char kTerminalWindowClass[] = "TAdTerminal";

int SaturatingAdd(int a, std::size_t b) {
    const auto sum = static_cast<long long>(a) + static_cast<long long>(std::min<std::size_t>(
                                                     b, static_cast<std::size_t>(INT_MAX)));
    return static_cast<int>(std::min<long long>(sum, INT_MAX));
}

}  // namespace

// ---- construction and destruction ------------------------------------------------

TAdCustomTerminal::TAdCustomTerminal(TComponent* owner)
    : TApdBaseWinControl(owner),
      spareCanvas_(NewNullCanvas()),
      intake_(std::make_shared<TAdTerminalIntake>()) {
    font_.Name = "Terminal";
    font_.Height = -12;  // 9 points on a 96 dpi screen
    font_.Color = clSilver;
    refreshTimer_ = std::make_unique<TTimer>();
    refreshTimer_->SetEnabled(false);
    refreshTimer_->SetInterval(100);
    refreshTimer_->SetOnTimer([this](TComponent*) { RefreshTimerTick(); });
    builtIn_ = std::make_unique<TAdTTYEmulator>();
    builtIn_->SetIsBuiltIn(true);
    builtIn_->SetTerminal(this);
    activeEmulator_ = builtIn_.get();
    SetActive(true);
}

TAdCustomTerminal::~TAdCustomTerminal() {
    Destroying();
    if (host_) {
        DestroyWnd(false);
        host_->SetClient(nullptr);
        host_.reset();
    }
    DropLink();
    // Bytes taken from the port but not yet shown reached the program all the same:
    // the capture gets them before it closes (a window closed mid-stream, a SIGTERM).
    CaptureQueuedBytes();
    CloseCapture();
    SetEmulator(nullptr);
    UnregisterBinding(this, false);
    // The port must not keep answering through a control that is gone.
    if (comPort_ && comPort_->PrimaryTerminal() == this) comPort_->SetPrimaryTerminal(nullptr);
    refreshTimer_.reset();
    builtIn_.reset();
    activeEmulator_ = nullptr;
}

void TAdCustomTerminal::Loaded() {
    TApdBaseWinControl::Loaded();
    LoadStep();
}

void TAdCustomTerminal::LoadStep() {
    MeasureFont();
    if (TAdTerminalBuffer* b = ActiveBuffer()) b->tbSetCursorRow(1);
}

TAdTerminalBuffer* TAdCustomTerminal::ActiveBuffer() const {
    return activeEmulator_ ? activeEmulator_->Buffer() : nullptr;
}

void TAdCustomTerminal::Notification(TComponent* component, TOperation operation) {
    TApdBaseWinControl::Notification(component, operation);
    if (operation == TOperation::opRemove) {
        if (component && component == comPort_) {
            // The port is being destroyed and can no longer be asked anything: its
            // own close has already detached us; what is left is our side.
            DropLink();
            attached_ = false;
            attachPending_ = false;
            active_ = false;
            comPort_ = nullptr;
            portAdapter_.reset();
        } else if (component && component == Emulator()) {
            SetEmulator(nullptr);
        }
        return;
    }
    // A component inserted by its constructor is still only a TComponent here, so
    // these casts recognise only components inserted after construction.
    if (!comPort_) {
        if (auto* port = dynamic_cast<TApdCustomComPort*>(component)) SetComPort(port);
    }
    if (!Emulator() && component != this) {
        if (auto* emulator = dynamic_cast<TAdTerminalEmulator*>(component)) SetEmulator(emulator);
    }
}

// ---- emulator binding -------------------------------------------------------------

TAdTerminalEmulator* TAdCustomTerminal::Emulator() const {
    return activeEmulator_ == builtIn_.get() ? nullptr : activeEmulator_;
}

void TAdCustomTerminal::SetEmulator(TAdTerminalEmulator* value) {
    if (!activeEmulator_ || !activeEmulator_->Buffer() || value == Emulator()) return;
    const bool window = handle_ != 0 && !IsDestroying();
    if (window) refreshTimer_->SetEnabled(false);
    TAdTerminalBuffer* old = activeEmulator_->Buffer();
    const int sv = old->SVRowCount();
    const int rows = old->RowCount();
    const int cols = old->ColCount();
    if (activeEmulator_ != builtIn_.get()) {
        if (window) old->DetachWindow();
        activeEmulator_ = nullptr;
        UnregisterBinding(this, true);
    }
    if (value) {
        activeEmulator_ = value;
        if (window) value->Buffer()->AttachWindow(handle_);
        RegisterBinding(this, value);
    } else {
        activeEmulator_ = builtIn_.get();
        if (window && builtIn_) builtIn_->Buffer()->AttachWindow(handle_);
    }
    if (sv > 0 && activeEmulator_) {
        TAdTerminalBuffer* b = activeEmulator_->Buffer();
        b->tbSetSVRowCount(sv);
        b->tbSetRowCount(rows);
        b->tbSetColCount(cols);
    }
    if (window) {
        refreshTimer_->SetEnabled(true);
        host_->Invalidate(nullptr);
    }
}

// ---- received and local data ----------------------------------------------------------

std::size_t TAdCustomTerminal::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    return intake_->Queue.ByteCount();
}

void TAdCustomTerminal::CaptureQueuedBytes() {
    if (capture_ != cmOn || !captureOut_.IsOpen()) return;
    TaaByteQueue waiting;
    TAdArrivalTimes times;
    {
        std::lock_guard<std::mutex> lock(intake_->Lock);
        std::swap(intake_->Queue, waiting);
        std::swap(intake_->Times, times);
    }
    if (waiting.ByteCount() > 0)
        CaptureBlock(waiting.PeekBytes(waiting.ByteCount()), waiting.ByteCount(), times);
}

void TAdCustomTerminal::QueueLocal(const void* data, std::size_t count) {
    {
        std::lock_guard<std::mutex> lock(intake_->Lock);
        intake_->StampLocked();
        intake_->Queue.PutBytes(data, count);
    }
    PostTermData(csLocalWrite);
}

void TAdCustomTerminal::PostTermData(WPARAM source) {
    {
        // What the program writes itself is shown at once, not at the next tick;
        // a message already on its way takes these bytes too.
        std::lock_guard<std::mutex> lock(intake_->Lock);
        if (intake_->Posted || intake_->Queue.ByteCount() == 0) return;
        intake_->Posted = true;
    }
    intake_->Post(handle_, source);
}

void TAdCustomTerminal::SetArrivalClock(TArrivalClock clock) {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    intake_->Clock = std::move(clock);
}

void TAdCustomTerminal::DisplayChar(char c) {
    QueueLocal(&c, 1);
}

void TAdCustomTerminal::DisplayString(const std::string& s) {
    QueueLocal(s.data(), s.size());
}

void TAdCustomTerminal::TermData(WPARAM wParam) {
    if (inTermData_) {
        // A message loop run from inside the emulator (a user hook): swapping the
        // queues now would empty the one the outer call is still reading. The outer
        // call posts itself again for these bytes.
        termDataDeferred_ = true;
        std::lock_guard<std::mutex> lock(intake_->Lock);
        intake_->Posted = false;  // this message is spent
        return;
    }
    {
        // Every byte waiting is taken at once, by swapping queues: the appending
        // thread goes on with an empty queue while the emulator reads these.
        std::lock_guard<std::mutex> lock(intake_->Lock);
        intake_->Posted = false;
        if (intake_->Queue.ByteCount() == 0) return;  // an earlier message took them
        std::swap(intake_->Queue, drainQueue_);
        std::swap(intake_->Times, drainTimes_);
    }
    struct TRunning {
        TAdCustomTerminal& self;
        TaaByteQueue& queue;
        ~TRunning() {
            queue.EmptyQueue();
            self.drainTimes_.Clear();
            self.inTermData_ = false;
        }
    } running{*this, drainQueue_};
    inTermData_ = true;
    termDataDeferred_ = false;

    std::size_t n = drainQueue_.ByteCount();
    const std::uint8_t* p = drainQueue_.PeekBytes(n);
    if (capture_ == cmOn && captureOut_.IsOpen()) CaptureBlock(p, n, drainTimes_);
    const auto source = static_cast<TAdCharSource>(wParam & 0xFF);
    const std::size_t received = n;
    if (intakeStage_ && source == csPortData) {
        staged_.clear();
        intakeStage_(p, n, drainTimes_, staged_);
        p = reinterpret_cast<const std::uint8_t*>(staged_.data());
        n = staged_.size();
    }
    // Painting at once, a scroll moves the pixels already drawn rather than painting
    // every row again (MoveScrolledPixels); the lazy display paints whole screens.
    if (TAdTerminalBuffer* b = ActiveBuffer())
        b->SetTrackScrolls(!useLazyDisplay_ && host_ && handle_ != 0);
    for (std::size_t done = 0; done < n;) {
        const int part = static_cast<int>(std::min<std::size_t>(n - done, 1u << 30));
        activeEmulator_->ProcessBlock(p + done, part, source);
        done += static_cast<std::size_t>(part);
    }
    AfterOutput();
    if (!useLazyDisplay_ && activeEmulator_->NeedsUpdate()) PaintNow();
    lazyBytes_ = SaturatingAdd(lazyBytes_, received);
    if (n > 0) textSinceTick_ = true;

    // A nested call took a message meant for bytes queued since: tell again.
    if (termDataDeferred_) PostTermData(wParam);
}

void TAdCustomTerminal::AnswerOutcome(const std::string& dropReason) {
    if (dropReason.empty()) {
        answersDropping_ = false;
        return;
    }
    ++droppedAnswers_;
    // A far end that keeps asking while the line is held back would otherwise be
    // told about once per request.
    if (answersDropping_) return;
    answersDropping_ = true;
    if (OnAnswersDropped) OnAnswersDropped(this, dropReason);
}

std::size_t TAdCustomTerminal::IntakeLimit() const {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    return intake_->Limit;
}

void TAdCustomTerminal::SetIntakeLimit(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    intake_->Limit = std::max<std::size_t>(bytes, 1);
}

void TAdCustomTerminal::SetLazyByteDelay(int value) {
    if (value >= 1 && value <= 1024) lazyByteDelay_ = value;
}

void TAdCustomTerminal::SetLazyTimeDelay(int value) {
    if (value >= 1 && value <= 1000) lazyTimeDelay_ = value;
}

void TAdCustomTerminal::SetUseLazyDisplay(bool value) {
    useLazyDisplay_ = value;
    intake_->TickTakes = value;
    // Painting per message from now on: bytes left for the tick are told now.
    if (!value) PostTermData(csPortData);
}

void TAdCustomTerminal::RefreshTimerTick() {
    // Received bytes left for the tick are shown now, before the lazy paint.
    const std::uint32_t now = MillisecondClock();
    intake_->LastTick = now != 0 ? now : 1;  // 0 stands for no tick yet
    intake_->TickTakes = useLazyDisplay_;
    if (useLazyDisplay_ && !inTermData_ && QueuedBytes() > 0) TermData(csPortData);
    // A UTF-8 sequence still waiting after a whole quiet tick will not be completed: a
    // device sent an 8-bit character (Auto shows it as such) or broke off.
    if (!std::exchange(textSinceTick_, false) && !inTermData_ && QueuedBytes() == 0 &&
        activeEmulator_->TextPending()) {
        activeEmulator_->FinishText();
        if (!useLazyDisplay_ && activeEmulator_->NeedsUpdate()) PaintChanges();
    }
    AutoScrollStep();
    BlinkStep();
    LazyPaintStep();
}

void TAdCustomTerminal::LazyPaintStep() {
    if (!useLazyDisplay_) return;
    lazyTime_ = SaturatingAdd(lazyTime_, 100);
    if (!activeEmulator_->NeedsUpdate()) return;
    if (lazyTime_ > lazyTimeDelay_ || lazyBytes_ > lazyByteDelay_) {
        PaintChanges();
        lazyTime_ = 0;
        lazyBytes_ = 0;
    }
}

// ---- the window procedure ----------------------------------------------------------------

LRESULT TAdCustomTerminal::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PORTOPEN:
            if (attachPending_) RequestAttach();
            return 0;
        case WM_PORTCLOSING:
        case WM_PORTCLOSE:
            // The next attach is to a port opened anew: it starts the screen afresh.
            reattachAfterRecreate_ = false;
            DetachFromPort();
            return 0;
        case WM_TERMATTACH:
            AttachToPort();
            return 0;
        case WM_TERMDATA:
            TermData(wParam);
            return 0;
        case WM_TERMCHANGED:
            // The buffer posts again only once told the waiting message was handled.
            if (TAdTerminalBuffer* b = ActiveBuffer()) b->TermChangedHandled();
            // A WM_TERMDATA that painted its block leaves nothing for this one.
            if (!useLazyDisplay_ && activeEmulator_->NeedsUpdate()) PaintNow();
            return 0;
        case WM_TERMRECREATE:
            RecreateWnd();
            return 0;
        case WM_COPY:
            CopySelection();
            return 1;
        case WM_PASTE:
            PasteClipboard();
            return 0;
        case WM_CANCELMODE:
            CancelMode();
            return 0;
        case WM_GETDLGCODE:
            return wantAllKeys_ ? DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_HASSETSEL | DLGC_WANTCHARS
                                : 0;
        default:
            (void)lParam;
            return 0;
    }
}

// ---- the window steps ------------------------------------------------------------------------

void TAdCustomTerminal::SetWindowHost(std::unique_ptr<TWindowHost> host) {
    if (host_) {
        DestroyWnd(false);
        host_->SetClient(nullptr);
        host_.reset();
    }
    host_ = std::move(host);
    if (!host_) return;
    host_->SetClient(this);
    CreateWnd(true);
}

void TAdCustomTerminal::CreateWnd(bool newHandle) {
    DestroyCursorCaret();
    if (newHandle && handle_ == 0) {
        RegisterWindowClass(kTerminalWindowClass);  // false when already registered
        handle_ = CreateWindow(kTerminalWindowClass, [this](HWND, UINT msg, WPARAM w, LPARAM l) {
            return WndProc(msg, w, l);
        });
        intake_->Window = handle_;
        // Text written before there was a window to tell is shown now.
        PostTermData(csLocalWrite);
    }
    if (handle_ == 0) return;
    // The window's style: its border and the scroll bars it is made with.
    host_->SetBorder(borderStyle_ == bsSingle);
    host_->ShowScrollBar(TScrollBarKind::sbHorizontal, WantHorzBar());
    host_->ShowScrollBar(TScrollBarKind::sbVertical, WantVertBar());
    BindPortOnCreate();
    MeasureFont();
    refreshTimer_->SetEnabled(true);
    if (!IsDestroying())
        if (TAdTerminalBuffer* b = ActiveBuffer()) b->AttachWindow(handle_);
    // The caret went with the old window; a focused window gets it back now, not at
    // the next change of focus.
    if (host_->Focused()) {
        CreateCursorCaret();
        ShowCursor();
    }
}

void TAdCustomTerminal::DestroyWnd(bool keepHandle) {
    if (handle_ == 0) return;
    const bool wasAttached = attached_;
    UnbindPortOnDestroy();
    refreshTimer_->SetEnabled(false);
    DestroyCursorCaret();
    if (keepHandle) {
        // A re-creation: the attach that follows is not a port's first (nor after a
        // second re-creation that came before the re-attach).
        reattachAfterRecreate_ = reattachAfterRecreate_ || wasAttached;
        return;
    }
    if (TAdTerminalBuffer* b = ActiveBuffer()) b->DetachWindow();
    intake_->Window = 0;
    const HWND h = handle_;
    handle_ = 0;
    DestroyWindow(h);
    // Its messages went with it: the next window is told about what waits.
    std::lock_guard<std::mutex> lock(intake_->Lock);
    intake_->Posted = false;
}

void TAdCustomTerminal::RecreateWnd() {
    if (host_ && handle_ != 0) host_->Recreate();
}

void TAdCustomTerminal::HostCreated() {
    CreateWnd(false);
}

void TAdCustomTerminal::HostDestroying() {
    DestroyWnd(true);
}

}  // namespace velmora
