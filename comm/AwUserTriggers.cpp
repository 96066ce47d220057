// Handlers, triggers and the delivery of notifications.
#include <algorithm>

#include "comm/AwUser.h"
#include "platform/Messages.h"

namespace velmora {

namespace {

// Single-character upper-casing of the Windows-1252 code page, which is what the
// terminal's text is in.
std::uint8_t UpperCase1252(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint8_t>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return c;
    }
}

}  // namespace

bool MatchDataTrigger(TDataTrigger& trigger, std::uint8_t c) {
    const std::uint32_t length = std::min(trigger.Length, MaxTriggerLength);
    if (length == 0) return false;
    if (trigger.IgnoreCase) c = UpperCase1252(c);
    const auto& pattern = trigger.Pattern;
    auto& slots = trigger.MatchState;
    bool matched = false;
    bool started = false;
    bool look = true;
    // Each slot follows one candidate alignment. Slot 0 always advances; a later slot
    // only when it holds progress or, while no candidate has begun on this byte, when
    // the byte could begin one. After a full match every slot is cleared and the
    // remaining slots see the same byte again, so a match's last byte can begin the next.
    for (std::uint32_t i = 0; i < length; ++i) {
        if (look) {
            const std::uint32_t p = std::min(slots[i], length - 1);
            if (pattern[p] == c) {
                if (p == length - 1) {
                    matched = true;
                    slots.fill(0);
                } else {
                    slots[i] = p + 1;
                }
            } else if (pattern[0] == c) {
                slots[i] = 1;
            } else {
                slots[i] = 0;
            }
        }
        if (slots[i] == 1) started = true;
        if (i == length - 1)
            look = false;
        else if (started)
            look = slots[i + 1] != 0;
        else
            look = slots[i + 1] != 0 || pattern[0] == c;
    }
    return matched;
}

// ---- Handlers -------------------------------------------------------------------------

void TApdBaseDispatcher::AddWindowHandler(HWND window) {
    CriticalSectionGuard general(GeneralLock);
    WndHandlers.push_back({window, false});
    HandlersPresent = true;
    if (LogActive) AddLogEntry(dtTriggerHandlerAlloc, dstWndHandler, window, nullptr, 0);
}

void TApdBaseDispatcher::AddMethodHandler(TApdNotifyEvent method) {
    CriticalSectionGuard general(GeneralLock);
    ProcHandlers.push_back({method, false});
    HandlersPresent = true;
    if (LogActive) AddLogEntry(dtTriggerHandlerAlloc, dstMethodHandler, 0, nullptr, 0);
}

void TApdBaseDispatcher::RemoveWindowHandler(HWND window) {
    CriticalSectionGuard general(GeneralLock);
    auto it = std::find_if(WndHandlers.begin(), WndHandlers.end(),
                           [&](const auto& r) { return r.Window == window && !r.Removed; });
    if (it == WndHandlers.end()) {
        UpdateHandlerFlags(0);
        return;
    }
    if (LogActive) AddLogEntry(dtTriggerHandlerDispose, dstWndHandler, window, nullptr, 0);
    if (InDispatch) {
        it->Removed = true;
        DeferredRemoval = true;
    } else {
        WndHandlers.erase(it);
        UpdateHandlerFlags(0);
    }
}

void TApdBaseDispatcher::RemoveMethodHandler(TApdNotifyEvent method) {
    CriticalSectionGuard general(GeneralLock);
    // The record registered by this very object is preferred: when two objects of one
    // class are registered, removing one must never leave the other's record called
    // with an object that is gone. Otherwise the first record with the same code.
    auto it = std::find_if(ProcHandlers.begin(), ProcHandlers.end(),
                           [&](const auto& r) { return r.Method == method && !r.Removed; });
    if (it == ProcHandlers.end())
        it = std::find_if(ProcHandlers.begin(), ProcHandlers.end(), [&](const auto& r) {
            return r.Method.Code == method.Code && !r.Removed;
        });
    if (it == ProcHandlers.end()) {
        UpdateHandlerFlags(0);
        return;
    }
    if (LogActive) AddLogEntry(dtTriggerHandlerDispose, dstMethodHandler, 0, nullptr, 0);
    if (InDispatch) {
        it->Removed = true;
        DeferredRemoval = true;
    } else {
        ProcHandlers.erase(it);
        UpdateHandlerFlags(0);
    }
}

void TApdBaseDispatcher::UpdateHandlerFlags(int mode) {
    CriticalSectionGuard general(GeneralLock);
    const bool others = WndHandlers.size() > 1 || !ProcHandlers.empty();
    switch (mode) {
        case 0:
            HandlersPresent = others || PortHandlerInstalled;
            break;
        case 1:
            PortHandlerInstalled = true;
            HandlersPresent = true;
            break;
        case 2:
            PortHandlerInstalled = false;
            HandlersPresent = others;
            break;
        default:
            break;
    }
}

void TApdBaseDispatcher::FreeMarkedHandlersLocked() {
    std::erase_if(WndHandlers, [](const auto& r) { return r.Removed; });
    std::erase_if(ProcHandlers, [](const auto& r) { return r.Removed; });
}

void TApdBaseDispatcher::SetAvailThreshold(std::uint32_t count) {
    CriticalSectionGuard general(GeneralLock);
    AvailThreshold = count;
    if (LogActive) AddLogEntry(dtTriggerDataChange, dstAvailTrigger, count, nullptr, 0);
}

// ---- Delivery -------------------------------------------------------------------------

bool TApdBaseDispatcher::NotifyHandlers(UINT msg, WPARAM wParam, std::uint32_t value) {
    if (!HandlersPresent) return true;
    bool result = true;
    {
        CriticalSectionGuard general(GeneralLock);
        InDispatch = true;
    }
    {
        CriticalSectionGuard dispatch(DispatchLock);
        MaxReadByHandlers = 0;
        InAvailMessage = msg == WM_TRIGGERAVAIL || msg == WM_TRIGGERDATA;
    }
    // The value travels in the low word; it is cut to 16 bits so that a large one (an
    // output room above 65535) can never spill into the dispatcher's index.
    const auto lParam =
        static_cast<LPARAM>((static_cast<std::uint32_t>(DispatcherIndex) << 16) | (value & 0xFFFF));

    // Runs after the handlers, also when one of them raised.
    auto finish = [&] {
        {
            CriticalSectionGuard general(GeneralLock);
            InDispatch = false;
            if (DeferredRemoval) {
                FreeMarkedHandlersLocked();
                DeferredRemoval = false;
                UpdateHandlerFlags(0);
            }
        }
        CriticalSectionGuard dispatch(DispatchLock);
        ReadByHandler = 0;
        // A notification that was cut short (a close, an exception) gives up nothing,
        // but must not leave later readers in shared mode for ever.
        InAvailMessage = false;
    };

    auto takeMax = [&] {
        CriticalSectionGuard dispatch(DispatchLock);
        MaxReadByHandlers = std::max(MaxReadByHandlers, ReadByHandler);
    };
    auto startHandler = [&] {
        CriticalSectionGuard dispatch(DispatchLock);
        ReadByHandler = 0;
    };

    try {
        bool closed = false;
        std::size_t methods;
        {
            CriticalSectionGuard general(GeneralLock);
            methods = ProcHandlers.size();
        }
        // Records are only appended, or marked removed, while InDispatch is set, so an
        // index stays valid; each record is copied under the lock and called without it.
        for (std::size_t i = 0; i < methods && !closed; ++i) {
            TMethodHandlerRecord record;
            {
                CriticalSectionGuard general(GeneralLock);
                record = ProcHandlers[i];
            }
            startHandler();
            if (!record.Removed && record.Method.Code)
                record.Method.Code(record.Method.Data, msg, wParam, lParam);
            if (ClosePending) {
                closed = true;
                break;
            }
            takeMax();
        }

        if (!closed) {
            std::size_t windows;
            bool serve;
            {
                CriticalSectionGuard general(GeneralLock);
                windows = WndHandlers.size();
                // Windows get the device-lost notice posted (ReportDeviceLost).
                serve = msg != WM_TRIGGERDEVICELOST && (windows > 1 || PortHandlerInstalled);
            }
            for (std::size_t i = 0; serve && i < windows; ++i) {
                TWndHandlerRecord record;
                {
                    CriticalSectionGuard general(GeneralLock);
                    record = WndHandlers[i];
                }
                startHandler();
                if (!record.Removed) {
                    // A window whose thread does not answer in time is skipped.
                    LRESULT answer = 0;
                    SendMessageTimeout(record.Window, msg, wParam, lParam, HandlerSendTimeoutMs,
                                       &answer);
                }
                if (ClosePending) {
                    closed = true;
                    break;
                }
                takeMax();
            }
        }

        if (closed) {
            result = false;
        } else {
            CriticalSectionGuard dispatch(DispatchLock);
            if (InAvailMessage) {
                InAvailMessage = false;
                DispatchTail = (DispatchTail + MaxReadByHandlers) % DispatchBufferSize;
                if (MaxReadByHandlers != 0) DispatchFull = false;
                if (msg == WM_TRIGGERAVAIL && MaxReadByHandlers != wParam) result = false;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

bool TApdBaseDispatcher::ScanReceivedData() {
    std::uint64_t pos = ScanPosition;
    std::uint64_t head;
    bool any = false;
    std::uint32_t longest = 0;
    std::int64_t unreadThroughPos = 0;
    {
        CriticalSectionGuard dispatch(DispatchLock);
        CriticalSectionGuard general(GeneralLock);
        head = DispatchHeadPosition;
        const bool scanning =
            DispatchBuffer && std::any_of(DataTriggers.begin(), DataTriggers.end(),
                                          [](const auto& t) { return t.Length != 0; });
        if (!scanning) pos = head;  // with no pattern to look for, no byte can match
        // A position the ring no longer holds (a purge, or a reader that outran the
        // scan) cannot be scanned; go on from the oldest byte still there.
        const std::uint32_t used = DispatchUsedLocked();
        if (head - pos > used) pos = head - used;
        while (pos != head) {
            const std::uint8_t c = DispatchBuffer[pos % DispatchBufferSize];
            for (auto& t : DataTriggers) {
                if (t.Length == 0) continue;
                if (!t.Matched) t.Matched = MatchDataTrigger(t, c) ? -1 : 0;
                if (t.Matched) {
                    longest = std::max(longest, t.Length);
                    any = true;
                }
            }
            if (any) {
                // Unread bytes up to and including pos.
                const std::uint64_t tailPosition = head - used;
                unreadThroughPos = static_cast<std::int64_t>(pos - tailPosition) + 1;
                if (InAvailMessage) unreadThroughPos -= ReadByHandler;
                break;
            }
            ++pos;
        }
    }

    if (any) {
        bool result = true;
        const std::uint32_t threshold = AvailThreshold;
        if (threshold != 0 && LastAvailPosition != pos) {
            // The bytes announced are those before the pattern. Signed: when the
            // pattern began in bytes already taken, there is nothing before it.
            const std::int64_t before = unreadThroughPos - longest;
            if (before >= static_cast<std::int64_t>(threshold)) {
                const auto n = static_cast<std::uint32_t>(before);
                if (LogActive) {
                    CriticalSectionGuard general(GeneralLock);
                    if (LogActive) AddLogEntry(dtTrigger, dstAvail, n, nullptr, 0);
                }
                result = NotifyHandlers(WM_TRIGGERAVAIL, n, 0);
                ScanPosition = pos;
                LastAvailPosition = pos;
            }
        }
        std::size_t i;
        {
            CriticalSectionGuard general(GeneralLock);
            i = DataTriggers.size();
        }
        while (i-- > 0) {
            std::uint32_t handle = 0;
            std::uint32_t length = 0;
            {
                CriticalSectionGuard general(GeneralLock);
                if (i >= DataTriggers.size()) break;
                TDataTrigger& t = DataTriggers[i];
                if (!t.Matched) continue;
                t.Matched = 0;
                handle = t.Handle;
                length = t.Length;
                if (LogActive) AddLogEntry(dtTrigger, dstData, handle, nullptr, 0);
            }
            result = NotifyHandlers(WM_TRIGGERDATA, handle, length);
        }
        ScanPosition = pos + 1;
        return result;
    }

    ScanPosition = pos;
    const std::uint32_t n = InputCount();
    const std::uint32_t threshold = AvailThreshold;
    if (threshold != 0 && LastAvailPosition != pos && n >= threshold) {
        if (LogActive) {
            CriticalSectionGuard general(GeneralLock);
            if (LogActive) AddLogEntry(dtTrigger, dstAvail, n, nullptr, 0);
        }
        const bool r = NotifyHandlers(WM_TRIGGERAVAIL, n, 0);
        LastAvailPosition = pos;
        return r;
    }
    return false;
}

void TApdBaseDispatcher::RearmLeftoverAnnouncement() {
    // The last announcement was at the present scan position and bytes are still
    // unread: a handler took less than it was told. Tell again on this pass rather
    // than only when new bytes arrive, which may be never.
    const std::uint32_t threshold = AvailThreshold;
    if (threshold != 0 && LastAvailPosition == ScanPosition && InputCount() >= threshold)
        LastAvailPosition = ~std::uint64_t{0};
}

void TApdBaseDispatcher::ReportDeviceLost() {
    const std::uint32_t error = LostError;
    if (error == 0 || LostReported) return;
    // What arrived before the loss reaches the handlers first: a program that closes
    // the port when told of the loss would drop it otherwise. A handler that takes
    // nothing for a while does not hold the notice back for ever.
    if (const std::uint32_t unread = InputCount(); unread > 0) {
        if (unread != LostWaitUnread) {
            LostWaitUnread = unread;
            LostWaitPassesDone = 0;
        }
        if (++LostWaitPassesDone < LostWaitPasses) return;
    }
    if (LostReported.exchange(true)) return;
    // Posted to the windows, so that the notice reaches the com port's window
    // whatever trigger events it wants, without this thread waiting for its owner.
    std::vector<HWND> windows;
    {
        CriticalSectionGuard general(GeneralLock);
        for (const auto& r : WndHandlers)
            if (!r.Removed) windows.push_back(r.Window);
    }
    const auto lParam = static_cast<LPARAM>(static_cast<std::uint32_t>(DispatcherIndex) << 16);
    for (HWND window : windows) PostMessage(window, WM_TRIGGERDEVICELOST, error, lParam);
    NotifyHandlers(WM_TRIGGERDEVICELOST, error, 0);
}

bool TApdBaseDispatcher::ScanStatusTriggers() {
    // The output figures need OutputLock, which may not be taken under GeneralLock;
    // they are read first, and only when an armed trigger asks for them.
    bool wantsOutput = false;
    {
        CriticalSectionGuard general(GeneralLock);
        for (const auto& t : StatusTriggers)
            if (t.Armed && !t.Fired &&
                (t.Kind == StatusKindOutputFree || t.Kind == StatusKindOutputUsed))
                wantsOutput = true;
    }
    std::uint32_t used = 0;
    std::uint32_t room = 0;
    if (wantsOutput) {
        used = OutputCount();
        room = OutQueueSize - std::min(used, OutQueueSize);
    }

    std::uint32_t handle = 0;
    std::uint32_t value = 0;
    {
        CriticalSectionGuard general(GeneralLock);
        bool hit = false;
        for (std::size_t i = 0; i < StatusTriggers.size() && !hit; ++i) {
            TStatusTrigger& t = StatusTriggers[i];
            if (!t.Armed || t.Fired) continue;
            switch (t.Kind) {
                case StatusKindModem:
                    hit = (((t.Value & 0xFF) ^ ModemStatus) & (t.Value >> 8)) != 0;
                    value = 0;
                    break;
                case StatusKindLine:
                    if ((t.Value & LineErrors) != 0) {
                        hit = true;
                        t.Value = static_cast<std::uint16_t>(LineErrors & 0xFFFF);
                    }
                    value = 0;
                    break;
                case StatusKindOutputFree:
                    hit = room >= t.Value;
                    value = room;
                    break;
                case StatusKindOutputUsed:
                    hit = used <= t.Value;
                    value = used;
                    break;
                case StatusKindOutputSent:
                    hit = OutputSent.exchange(false);
                    value = 0;
                    break;
                default:
                    break;
            }
            if (hit) {
                t.Armed = false;
                t.Fired = true;
                StatusHit = true;
                handle = t.Handle;
                if (LogActive) AddLogEntry(dtTrigger, dstStatus, handle, nullptr, 0);
            }
        }
        if (!hit) return false;
    }
    return NotifyHandlers(WM_TRIGGERSTATUS, handle, value);
}

bool TApdBaseDispatcher::ScanTimerTriggers() {
    std::uint32_t handle = 0;
    {
        CriticalSectionGuard general(GeneralLock);
        auto it = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                               [](const auto& t) { return t.Active && TickTimerExpired(t.Timer); });
        if (it == TimerTriggers.end()) return false;
        it->Active = 0;
        handle = it->Handle;
        if (LogActive) AddLogEntry(dtTrigger, dstTimer, handle, nullptr, 0);
    }
    return NotifyHandlers(WM_TRIGGERTIMER, handle, 0);
}

// ---- Trigger lists ----------------------------------------------------------------

void TApdBaseDispatcher::ResetStatusHits() {
    CriticalSectionGuard general(GeneralLock);
    for (auto& t : StatusTriggers) t.Fired = false;
    StatusHit = false;
}

void TApdBaseDispatcher::ResetMatchStates() {
    CriticalSectionGuard general(GeneralLock);
    for (auto& t : DataTriggers) t.MatchState.fill(0);
}

void TApdBaseDispatcher::ClearTriggers() {
    CriticalSectionGuard general(GeneralLock);
    AvailThreshold = 0;
    TimerTriggers.clear();
    DataTriggers.clear();
    StatusTriggers.clear();
}

void TApdBaseDispatcher::AddDataTrigger(const TDataTrigger& trigger) {
    CriticalSectionGuard general(GeneralLock);
    DataTriggers.push_back(trigger);
    DataTriggers.back().Length = std::min(trigger.Length, MaxTriggerLength);
}

void TApdBaseDispatcher::RemoveDataTrigger(std::uint32_t handle) {
    CriticalSectionGuard general(GeneralLock);
    std::erase_if(DataTriggers, [handle](const auto& t) { return t.Handle == handle; });
}

void TApdBaseDispatcher::AddStatusTrigger(const TStatusTrigger& trigger) {
    CriticalSectionGuard general(GeneralLock);
    StatusTriggers.push_back(trigger);
}

void TApdBaseDispatcher::AddTimerTrigger(const TTimerTrigger& trigger) {
    CriticalSectionGuard general(GeneralLock);
    TimerTriggers.push_back(trigger);
}

void TApdBaseDispatcher::ArmStatusTrigger(std::uint32_t handle) {
    CriticalSectionGuard general(GeneralLock);
    for (auto& t : StatusTriggers)
        if (t.Handle == handle) t.Armed = true;
}

void TApdBaseDispatcher::SaveTriggerLists(TTriggerSnapshot& snapshot) {
    CriticalSectionGuard general(GeneralLock);
    FreeTriggerSnapshot(snapshot);
    snapshot.AvailThreshold = AvailThreshold;
    snapshot.TimerTriggers = TimerTriggers;
    snapshot.DataTriggers = DataTriggers;
    snapshot.StatusTriggers = StatusTriggers;
}

void TApdBaseDispatcher::LoadTriggerLists(const TTriggerSnapshot& snapshot) {
    CriticalSectionGuard general(GeneralLock);
    AvailThreshold = snapshot.AvailThreshold;
    TimerTriggers.clear();
    DataTriggers.clear();
    StatusTriggers.clear();
    if (snapshot.TimerTriggers) TimerTriggers = *snapshot.TimerTriggers;
    if (snapshot.DataTriggers) DataTriggers = *snapshot.DataTriggers;
    if (snapshot.StatusTriggers) StatusTriggers = *snapshot.StatusTriggers;
}

void TApdBaseDispatcher::FreeTriggerSnapshot(TTriggerSnapshot& snapshot) {
    snapshot.TimerTriggers.reset();
    snapshot.DataTriggers.reset();
    snapshot.StatusTriggers.reset();
}

}  // namespace velmora
