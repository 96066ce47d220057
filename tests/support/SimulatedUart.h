// A simulated UART for tests: a serial backend (platform/SerialBackend.h) with what a
// pseudo-terminal lacks - modem lines, line-error and break counters, an output queue
// that drains at a chosen rate and can be stopped as flow control would, reads that
// hand out bytes in chosen pieces, and hang-ups - all scripted by the test.
//
//   auto uart = std::make_shared<SimulatedUart>();
//   dispatcher opens a device made by uart->NewDevice()
//   uart->Receive("hello");            // the bytes arrive now (one receive event)
//   uart->PulseModemLines(MS_CTS_ON);  // CTS goes and comes back before anyone looks
//   uart->InjectLineErrors(CE_FRAME);  // a framing error is counted
//   uart->SetOutputRate(960);          // the transmitter sends 960 bytes a second
//   uart->HangUp();                    // the device goes away
//
// One SimulatedUart is one line; every device made from it opens that line, one at a
// time (a second open fails with ERROR_ACCESS_DENIED until the first closes), so a
// com port that closes and reopens finds the same line again.
//
// Contract checks. The line-error snapshot that ClearError and ReadLineErrors compare
// the counters with is deliberately not guarded here: the device contract leaves
// serialising those two calls to the caller, so ThreadSanitizer reports a caller that
// does not, and ErrorReadOverlaps counts calls that did overlap.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/SerialBackend.h"
#include "platform/SerialDevice.h"

namespace velmora::test {

class SimulatedUart : public std::enable_shared_from_this<SimulatedUart> {
  public:
    SimulatedUart() = default;
    SimulatedUart(const SimulatedUart&) = delete;
    SimulatedUart& operator=(const SimulatedUart&) = delete;

    // A device whose backend is this line.
    std::unique_ptr<SerialDevice> NewDevice();
    std::unique_ptr<SerialBackend> NewBackend();

    // ---- The far end and the line (test side) ----
    // Bytes that arrive now: one receive event, however many bytes.
    void Receive(std::string_view bytes);
    // Reads hand out at most this many bytes each (0: no limit), as a driver that
    // refills its buffer in pieces does; the device tells its readers the piece.
    void SetReadPiece(std::uint32_t bytes);
    // The next Read fails with error (after a hang-up a read fails by itself).
    void FailNextRead(std::uint32_t error);
    // The next Read blocks until ReleaseRead (ReadStalled tells that it does).
    void StallNextRead();
    bool ReadStalled();
    void ReleaseRead();

    // Modem line levels (MS_* bits). Every line that changes counts a transition and
    // raises its event (EV_CTS, EV_DSR, EV_RLSD, EV_RING); with report false the event
    // waits for ReportLineEvents, as a driver that looks at its lines only now and
    // then reports a change some time after a reader can see the new level.
    void SetModemLines(std::uint32_t msBits, bool report = true);
    void ReportLineEvents();
    // Each line in msBits goes to the other level and back at once: two transitions,
    // two events' worth, and the level a reader sees afterwards is unchanged.
    void PulseModemLines(std::uint32_t msBits);
    // Frame, parity, overrun, receive-queue overrun (CE_* bits) and break: each bit
    // counts once and raises EV_ERR (EV_BREAK for a break).
    void InjectLineErrors(std::uint32_t ceBits);

    // The transmitter: bytes per second it takes from its queue (0: at once), and the
    // queue's size (a write beyond it stays pending).
    void SetOutputRate(std::uint32_t bytesPerSecond);
    void SetTransmitQueueSize(std::uint32_t bytes);
    // Output stopped as flow control stops it (the far end sent XOFF, or CTS dropped
    // with CTS flow on): nothing leaves the queue until it is resumed.
    void HoldOutput(bool held);
    // While set, a pending write ends only by Close or by clearing this: an abort or
    // a hang-up leaves it pending (a driver slow to give a write up).
    void StickPendingWrites(bool stuck);
    // What left the transmitter so far (taken from this object).
    std::string TakeSent();
    std::string Sent();
    // Waits up to timeoutMs until at least count bytes have been sent in all.
    bool WaitSent(std::size_t count, int timeoutMs = 5000);

    // The device hangs up: a pending event wait fails once with
    // ERROR_DEVICE_NOT_CONNECTED, reads and writes fail with it from now on.
    void HangUp();

    // ---- What the device under test did ----
    bool IsOpen();
    int Opens();
    DeviceControlBlock LastState();
    int StateWrites();
    std::uint32_t EventsHanded();  // event waits that returned events
    std::uint32_t ModemReads();    // GetModemStatus calls
    std::uint32_t ReadCalls();     // Read calls
    std::uint32_t AbortCalls();    // AbortWrite calls
    std::uint32_t ErrorReadOverlaps() const { return errorReadOverlaps_.load(); }
    std::uint32_t PendingTransmit();  // bytes in the transmit queue

  private:
    friend class SimulatedUartBackend;
    using Clock = std::chrono::steady_clock;

    struct LineCounters {
        std::uint32_t RxOver = 0, Overrun = 0, Parity = 0, Frame = 0, Break = 0;
    };

    // All below under mutex_ unless said otherwise.
    void RaiseLocked(std::uint32_t events);
    // Moves what the rate allows from the queue to sent_, and pending write bytes
    // into the queue as room allows.
    void TransmitLocked();
    // How long until the next byte can leave the queue (-1: none will by itself).
    int MsToNextByteLocked() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    const void* owner_ = nullptr;  // the open backend
    int opens_ = 0;
    bool hungUp_ = false;
    bool hangUpReported_ = false;
    int activeWaits_ = 0;  // backend calls waiting on changed_ (Close waits for them)

    // Receive side
    std::deque<char> rx_;
    std::uint32_t readPiece_ = 0;
    std::uint32_t failNextRead_ = 0;
    bool stallNextRead_ = false;
    bool readStalled_ = false;
    std::uint32_t readCalls_ = 0;

    // Lines, counters, events
    std::uint32_t modemLines_ = 0;
    std::uint32_t modemReads_ = 0;
    LineCounters counters_;
    // The counters at the last ClearError or ReadLineErrors: not guarded (see above).
    LineCounters countersSeen_;
    std::atomic<int> errorReaders_{0};
    std::atomic<std::uint32_t> errorReadOverlaps_{0};
    std::uint32_t mask_ = 0;
    std::uint32_t pendingEvents_ = 0;
    std::uint32_t unreportedEvents_ = 0;
    bool waitPending_ = false;
    bool waitKicked_ = false;
    std::uint32_t eventsHanded_ = 0;

    // Transmit side
    std::uint32_t rate_ = 0;
    std::uint32_t txQueueSize_ = 4096;
    std::string txQueue_;
    Clock::time_point txClock_ = Clock::now();  // when the rate last moved bytes
    double txCredit_ = 0;                       // fractional bytes earned
    bool held_ = false;
    bool stuck_ = false;
    const unsigned char* pendingData_ = nullptr;
    std::uint32_t pendingLeft_ = 0;
    std::uint32_t pendingDone_ = 0;
    bool writeAborted_ = false;
    std::uint32_t abortCalls_ = 0;
    std::string sent_;
    std::size_t sentTotal_ = 0;

    // Settings
    DeviceControlBlock state_{};
    int stateWrites_ = 0;
    CommTimeouts timeouts_{};
    std::uint32_t dtrRts_ = 0;
};

}  // namespace velmora::test
