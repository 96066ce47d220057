// The terminal control's port binding: the com port adapter handed to the emulators,
// attaching to the port's dispatcher and detaching from it, and the handler the
// dispatch thread calls with the bytes that arrived.

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "terminal/ADTrmEmu.h"
#include "terminal/ADTrmTerminalPortLink.h"

namespace velmora {

// A WM_TERMDATA takes the whole queue, so arrivals that join it cost nothing more.
void TAdTerminalPortLink::PortDataHandler(UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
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
        Intake->Queue.CommitBytes(std::min<std::size_t>(static_cast<std::size_t>(received), count));
        tell = Intake->ClaimPostLocked();
    }
    if (tell) Intake->Post(Intake->Window.load(), csPortData);
}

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

}  // namespace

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

}  // namespace velmora
