// The terminal control's data side: the byte queue, construction and destruction,
// the emulator binding, the port binding with its attach and detach, the port data
// handler on the dispatch thread, WM_TERMDATA, the lazy display, local writes, and
// the window procedure. Capture is in ADTrmTerminalCapture.cpp, layout and painting
// in ADTrmTerminalView.cpp, input in ADTrmTerminalInput.cpp.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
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

// ---- the intake shared with the dispatch thread --------------------------------

// What the port data handler reaches: the queue (guarded by Lock) and the window
// the handler posts to (0 while the control has none).
//
// Who takes the queued bytes: a WM_TERMDATA (at most one on its way, Posted), or,
// while the lazy display paints at the refresh tick, the tick itself: the screen
// only shows them then, so waking the user-interface thread for every small
// arrival would buy nothing. A queue that grows past kWakeBytes is told at once,
// so a fast stream never piles up for a whole tick.
struct TAdTerminalIntake {
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    static constexpr std::size_t kWakeBytes = 64 * 1024;
    // A tick later than this after the last one means the ticks have stopped.
    static constexpr std::uint32_t kTickStaleMs = 150;
    std::mutex Lock;
    TaaByteQueue Queue;
    TAdArrivalTimes Times;                   // Lock: when the queue's bytes arrived
    TAdCustomTerminal::TArrivalClock Clock;  // Lock; empty: the system clock
    bool Posted = false;  // Lock: a WM_TERMDATA is on its way and takes the queue
    std::atomic<HWND> Window{0};
    // Received bytes beyond Limit stay with the port, which announces them again on
    // its next pass; by then the user-interface thread may have made room.
    std::size_t Limit = kDefaultLimit;
    // Written at each refresh tick: whether the tick takes the queue (lazy display),
    // and when it ran (0: never).
    std::atomic<bool> TickTakes{false};
    std::atomic<std::uint32_t> LastTick{0};

    void StampLocked() {
        const std::size_t at = Queue.ByteCount();
        const auto now = Clock ? Clock() : std::chrono::system_clock::now();
        // A run of arrivals within one millisecond is one arrival: timestamps show
        // milliseconds, and a fast stream then adds a mark per millisecond at most.
        if (!Times.Empty()) {
            const auto& last = Times.Arrivals().back();
            if (last.Offset != at && now - last.At < std::chrono::milliseconds(1)) return;
        }
        Times.Add(at, now);
    }
    std::size_t RoomLocked() const {
        return Queue.ByteCount() < Limit ? Limit - Queue.ByteCount() : 0;
    }
    // Whether the queue's bytes need a WM_TERMDATA now; if so, counts it as posted.
    bool ClaimPostLocked() {
        if (Posted || Queue.ByteCount() == 0) return false;
        if (Queue.ByteCount() < kWakeBytes && TickTakes) {
            const std::uint32_t last = LastTick;
            const auto since = static_cast<std::int32_t>(MillisecondClock() - last);
            if (last != 0 && since <= static_cast<std::int32_t>(kTickStaleMs)) return false;
        }
        Posted = true;
        return true;
    }
    // Posts the WM_TERMDATA claimed; a post that fails is claimed no longer.
    void Post(HWND window, WPARAM source) {
        if (window != 0 && PostMessage(window, WM_TERMDATA, source, 0)) return;
        std::lock_guard<std::mutex> lock(Lock);
        Posted = false;
    }
};

// One attach: the dispatcher attached to and the intake it fills.
struct TAdTerminalPortLink {
    std::shared_ptr<TAdTerminalIntake> Intake;
    TApdBaseDispatcher* Dispatcher = nullptr;

    // Dispatch thread. Takes the announced bytes the queue has room for and tells
    // the control's window when they need telling (see TAdTerminalIntake): a
    // WM_TERMDATA takes the whole queue, so arrivals that join it cost nothing more.
    void PortDataHandler(UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
        if (msg != WM_TRIGGERAVAIL) return;
        const auto announced = static_cast<std::uint32_t>(wParam);
        if (announced == 0) return;
        bool tell;
        {
            std::lock_guard<std::mutex> lock(Intake->Lock);
            // A full queue takes nothing more: what is left stays in the port's ring,
            // the ring fills and the port stops reading the driver, whose buffer and
            // flow control then hold the far end back. The port tells again about
            // what was left on every pass, so it comes once the screen has caught up.
            const auto count =
                static_cast<std::uint32_t>(std::min<std::size_t>(announced, Intake->RoomLocked()));
            if (count == 0) return;
            Intake->StampLocked();
            std::uint8_t* room = Intake->Queue.ReserveBytes(count);
            const int received = Dispatcher->ReceiveBytes(room, count);
            if (received <= 0) return;  // an error: nothing committed, nothing posted
            Intake->Queue.CommitBytes(
                std::min<std::size_t>(static_cast<std::size_t>(received), count));
            tell = Intake->ClaimPostLocked();
        }
        if (tell) Intake->Post(Intake->Window.load(), csPortData);
    }
};

namespace {

// Links registered with dispatchers, by the id each was registered under. The
// dispatcher copies a handler record and calls it without its locks, so a call may
// still come after the handler was removed; looking the link up here, and holding
// it for the call, keeps such a late call away from freed memory.
struct TLinkRegistry {
    std::mutex Lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<TAdTerminalPortLink>> Links;
    std::uintptr_t NextId = 1;
};

TLinkRegistry& Links() {
    static TLinkRegistry registry;
    return registry;
}

void PortDataThunk(void* data, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<TAdTerminalPortLink> link;
    {
        TLinkRegistry& r = Links();
        std::lock_guard<std::mutex> lock(r.Lock);
        auto it = r.Links.find(reinterpret_cast<std::uintptr_t>(data));
        if (it == r.Links.end()) return;
        link = it->second;
    }
    link->PortDataHandler(msg, wParam, lParam);
}

TApdNotifyEvent HandlerEvent(std::uintptr_t id) {
    return TApdNotifyEvent{&PortDataThunk, reinterpret_cast<void*>(id)};
}

constexpr char kTerminalWindowClass[] = "TAdTerminal";

int SaturatingAdd(int a, std::size_t b) {
    const auto sum = static_cast<long long>(a) + static_cast<long long>(std::min<std::size_t>(
                                                     b, static_cast<std::size_t>(INT_MAX)));
    return static_cast<int>(std::min<long long>(sum, INT_MAX));
}

}  // namespace

// ---- the com port as the emulators see it ----------------------------------------

class TAdComPortAdapter : public TAdTerminalPort {
  public:
    explicit TAdComPortAdapter(TApdCustomComPort* port) : port_(port) {}
    bool Open() const override { return port_->Open(); }
    void SendChar(std::uint8_t ch) override { port_->SendChar(static_cast<char>(ch)); }
    void SendString(std::string_view s) override { port_->SendString(std::string(s)); }
    // Runs on the user-interface thread in the middle of the received data: a
    // refusal raised from here would end the data's handling and reach the user as
    // a message box per request.
    std::string SendAnswer(std::string_view s) override {
        try {
            port_->SendString(std::string(s));
            return {};
        } catch (const EAPDException& e) {
            return e.what();
        } catch (const EInOutError& e) {
            return e.what();
        }
    }
    const TAdTerminalHost* PrimaryTerminal() const override {
        return dynamic_cast<const TAdTerminalHost*>(port_->PrimaryTerminal());
    }
    std::int32_t Baud() const override { return port_->Baud(); }
    int Parity() const override { return port_->Parity(); }
    int DataBits() const override { return port_->DataBits(); }
    int StopBits() const override { return port_->StopBits(); }

  private:
    TApdCustomComPort* port_;
};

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

TAdTerminalPort* TAdCustomTerminal::ComPort() const {
    return portAdapter_.get();
}

// ---- port binding -------------------------------------------------------------------

void TAdCustomTerminal::StorePort(TApdCustomComPort* port) {
    comPort_ = port;
    portAdapter_ = port ? std::make_unique<TAdComPortAdapter>(port) : nullptr;
    if (port) port->FreeNotification(this);
}

void TAdCustomTerminal::SetActive(bool value) {
    if (value == active_) return;
    attachPending_ = false;
    active_ = value;
    if (comPort_) {
        if (IsDesigning()) return;
        if (value)
            RequestAttach();
        else
            DetachFromPort();
    } else if (value) {
        attachPending_ = true;
    }
}

void TAdCustomTerminal::SetComPort(TApdCustomComPort* value) {
    if (value == comPort_) return;
    if (handle_ == 0) {
        if (comPort_ && comPort_->PrimaryTerminal() == this) comPort_->SetPrimaryTerminal(nullptr);
        StorePort(value);
        if (value && !value->PrimaryTerminal()) value->SetPrimaryTerminal(this);
        return;
    }
    if (comPort_ && !IsDesigning()) {
        DetachFromPort();
        comPort_->DeregisterUser(handle_);
        if (comPort_->PrimaryTerminal() == this) comPort_->SetPrimaryTerminal(nullptr);
    }
    StorePort(value);
    if (value && !IsDesigning()) {
        value->RegisterUser(handle_);
        if (!value->PrimaryTerminal()) value->SetPrimaryTerminal(this);
        if (active_) RequestAttach();
    }
}

void TAdCustomTerminal::RequestAttach() {
    attachPending_ = true;
    if (handle_ != 0) PostMessage(handle_, WM_TERMATTACH, 0, 0);
}

void TAdCustomTerminal::AttachToPort() {
    if (attaching_) return;
    attaching_ = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{attaching_};

    if (!comPort_) return;
    if (comPort_->IsLoading()) {
        // Tried again once the port has been loaded.
        PostMessage(handle_, WM_TERMATTACH, 0, 0);
        return;
    }
    if (attached_ || comPort_->State() == cpsConnecting ||
        (!comPort_->AutoOpen() && !comPort_->Open())) {
        // Attached already, or the port is closed or still connecting and its
        // WM_PORTOPEN will come.
        attachPending_ = active_;
        return;
    }
    attachPending_ = false;
    if (!comPort_->Open()) comPort_->SetOpen(true);
    if (active_) {
        if (TApdBaseDispatcher* dispatcher = comPort_->ActiveDispatcher()) {
            auto link = std::make_shared<TAdTerminalPortLink>();
            link->Intake = intake_;
            link->Dispatcher = dispatcher;
            std::uintptr_t id;
            {
                TLinkRegistry& r = Links();
                std::lock_guard<std::mutex> lock(r.Lock);
                id = r.NextId++;
                r.Links.emplace(id, std::move(link));
            }
            linkId_ = id;
            dispatcher->AddMethodHandler(HandlerEvent(id));
            attached_ = true;
        }
    }
    if (reattachAfterRecreate_) {
        // Only the window was made again (its scroll bars changed): the port and the
        // screen are as they were, and the output goes on where the cursor is.
        reattachAfterRecreate_ = false;
        MeasureFont();
        return;
    }
    LoadStep();
}

void TAdCustomTerminal::DropLink() {
    if (linkId_ == 0) return;
    TLinkRegistry& r = Links();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Links.erase(linkId_);
    linkId_ = 0;
}

void TAdCustomTerminal::DetachFromPort() {
    if (attached_ && comPort_) {
        // A closed port has no dispatcher, and asking for one could open it again.
        if (comPort_->State() != cpsClosed) {
            if (TApdBaseDispatcher* d = comPort_->ActiveDispatcher())
                d->RemoveMethodHandler(HandlerEvent(linkId_));
        }
        DropLink();
        attached_ = false;
    }
    if (active_) attachPending_ = true;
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

void TAdCustomTerminal::BindPortOnCreate() {
    if (!comPort_ && Owner()) {
        for (TComponent* c : Owner()->Components()) {
            if (auto* port = dynamic_cast<TApdCustomComPort*>(c)) {
                // Taken as found: the port's primary terminal is left alone.
                comPort_ = port;
                portAdapter_ = std::make_unique<TAdComPortAdapter>(port);
                port->FreeNotification(this);
                break;
            }
        }
    }
    if (comPort_ && !IsDesigning()) {
        comPort_->RegisterUser(handle_);
        if (active_) RequestAttach();
    }
}

void TAdCustomTerminal::UnbindPortOnDestroy() {
    if (comPort_ && !IsDesigning()) {
        DetachFromPort();
        comPort_->DeregisterUser(handle_);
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
