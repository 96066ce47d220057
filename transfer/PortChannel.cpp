#include "transfer/PortChannel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "comm/AwUser.h"

namespace velmora {

namespace {

// How long a write waits for room before it calls the line stuck: flow control held
// off longer than any protocol waits for an answer means the far end is gone.
constexpr auto kStuckOutput = std::chrono::seconds(60);
// The output ring says nothing when it gains room, so a full ring is looked at again
// after this long: a few ms is a small fraction of what a 4 KiB ring holds at any
// rate below 1 Mbit/s, and at pty speed the protocols wait for answers anyway.
constexpr auto kRoomRecheck = std::chrono::milliseconds(2);

}  // namespace

struct TPortChannel::TIntake {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::deque<std::uint8_t> Queue;
    std::uint32_t LostError = 0;
    bool Cancelled = false;
    TApdBaseDispatcher* Dispatcher = nullptr;
};

namespace {

struct TIntakeRegistry {
    std::mutex Lock;
    std::map<std::uintptr_t, std::shared_ptr<TPortChannel::TIntake>> Intakes;
    std::uintptr_t NextId = 1;
};

TIntakeRegistry& Registry() {
    static TIntakeRegistry registry;
    return registry;
}

std::shared_ptr<TPortChannel::TIntake> FindIntake(std::uintptr_t id) {
    TIntakeRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const auto it = r.Intakes.find(id);
    return it == r.Intakes.end() ? nullptr : it->second;
}

// Dispatch thread.
void PortChannelHandler(void* object, UINT msg, WPARAM wParam, LPARAM) {
    const auto intake = FindIntake(reinterpret_cast<std::uintptr_t>(object));
    if (!intake) return;
    if (msg == WM_TRIGGERAVAIL) {
        const auto count = static_cast<std::uint32_t>(wParam);
        std::vector<std::uint8_t> bytes(count);
        const int got = intake->Dispatcher->ReceiveBytes(bytes.data(), count);
        if (got <= 0) return;
        {
            std::lock_guard<std::mutex> lock(intake->Lock);
            intake->Queue.insert(intake->Queue.end(), bytes.begin(), bytes.begin() + got);
        }
        intake->Arrived.notify_all();
    } else if (msg == WM_TRIGGERDEVICELOST) {
        {
            std::lock_guard<std::mutex> lock(intake->Lock);
            intake->LostError = static_cast<std::uint32_t>(wParam);
            if (intake->LostError == 0) intake->LostError = 1;
        }
        intake->Arrived.notify_all();
    }
}

TApdNotifyEvent HandlerFor(std::uintptr_t id) {
    return {&PortChannelHandler, reinterpret_cast<void*>(id)};
}

}  // namespace

TPortChannel::TPortChannel(TApdBaseDispatcher& dispatcher, TReading reading)
    : dispatcher_(dispatcher),
      intake_(std::make_shared<TIntake>()),
      reads_(reading == TReading::Reads) {
    intake_->Dispatcher = &dispatcher;
    intake_->LostError = dispatcher.DeviceLost();
    {
        TIntakeRegistry& r = Registry();
        std::lock_guard<std::mutex> lock(r.Lock);
        id_ = r.NextId++;
        r.Intakes.emplace(id_, intake_);
    }
    if (reads_) dispatcher_.AddMethodHandler(HandlerFor(id_));
}

TPortChannel::~TPortChannel() {
    if (reads_) dispatcher_.RemoveMethodHandler(HandlerFor(id_));
    TIntakeRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Intakes.erase(id_);
}

TChannelStatus TPortChannel::Write(const std::uint8_t* data, std::size_t count) {
    const auto stuckAt = std::chrono::steady_clock::now() + kStuckOutput;
    while (count > 0) {
        if (const std::uint32_t lost = dispatcher_.DeviceLost(); lost != 0) {
            std::lock_guard<std::mutex> lock(intake_->Lock);
            intake_->LostError = lost;
            return TChannelStatus::Lost;
        }
        const std::size_t piece = std::min<std::size_t>(count, dispatcher_.OutputRoom());
        if (piece == 0) {
            if (std::chrono::steady_clock::now() > stuckAt) return TChannelStatus::Timeout;
            std::unique_lock<std::mutex> lock(intake_->Lock);
            intake_->Arrived.wait_for(lock, kRoomRecheck, [&] { return intake_->LostError != 0; });
            continue;
        }
        const int r = dispatcher_.SendBytes(data, static_cast<std::uint32_t>(piece));
        if (r < 0) {
            // The ring took nothing: lost, or the room went to another writer (the
            // terminal's keyboard) since we looked. Looked at again after a pause.
            if (dispatcher_.DeviceLost() != 0) continue;
            std::unique_lock<std::mutex> lock(intake_->Lock);
            intake_->Arrived.wait_for(lock, kRoomRecheck);
            if (std::chrono::steady_clock::now() > stuckAt) return TChannelStatus::Timeout;
            continue;
        }
        data += piece;
        count -= piece;
    }
    return TChannelStatus::Ok;
}

TChannelStatus TPortChannel::Read(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                  int timeoutMs) {
    got = 0;
    std::unique_lock<std::mutex> lock(intake_->Lock);
    const bool ready = intake_->Arrived.wait_for(
        lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
        [&] { return !intake_->Queue.empty() || intake_->LostError != 0 || intake_->Cancelled; });
    // Bytes that came before a loss or a cancel are still handed out: the last
    // acknowledgement may be among them.
    if (!intake_->Queue.empty()) {
        got = std::min(max, intake_->Queue.size());
        std::copy_n(intake_->Queue.begin(), got, buffer);
        intake_->Queue.erase(intake_->Queue.begin(),
                             intake_->Queue.begin() + static_cast<long>(got));
        return TChannelStatus::Ok;
    }
    if (intake_->Cancelled) return TChannelStatus::Cancelled;
    if (intake_->LostError != 0) return TChannelStatus::Lost;
    (void)ready;
    return TChannelStatus::Timeout;
}

void TPortChannel::DiscardInput() {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    intake_->Queue.clear();
}

void TPortChannel::DrainOutput(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (dispatcher_.OutputCount() > 0 && dispatcher_.DeviceLost() == 0 &&
           std::chrono::steady_clock::now() < until) {
        std::unique_lock<std::mutex> lock(intake_->Lock);
        intake_->Arrived.wait_for(lock, kRoomRecheck);
    }
}

void TPortChannel::RequestCancel() {
    {
        std::lock_guard<std::mutex> lock(intake_->Lock);
        intake_->Cancelled = true;
    }
    intake_->Arrived.notify_all();
}

bool TPortChannel::CancelRequested() const {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    return intake_->Cancelled;
}

std::uint32_t TPortChannel::LostError() const {
    std::lock_guard<std::mutex> lock(intake_->Lock);
    return intake_->LostError;
}

}  // namespace velmora
