// One file transfer running on a worker thread of its own over an open com port:
// what a window starts from its menus, or when its ZRQINIT detector fires (the far
// end ran `sz`), and watches until it ends.
//
//   auto session = TPortTransfer::StartZmodemReceive(*port.RequireDispatcher(),
//                                                        folder, bytesSeen, progress);
//   ... session->Done() / session->Cancel() ...
//   TTransferOutcome outcome = session->Finish();
//
// Threads: made, polled and freed on the com port's thread while the port is open
// (the channel on the dispatcher must go before the port closes); the transfer runs
// on the session's worker, which calls progress and then onDone (each on the worker:
// a window posts them to its own thread). Cancel may come from any thread. The
// destructor cancels a transfer still running and joins the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transfer/ByteChannel.h"
#include "transfer/Transfer.h"

namespace velmora {

class TApdBaseDispatcher;

class TPortTransfer {
  public:
    using TRun = std::function<TTransferOutcome(TByteChannel&)>;

    // Any transfer (a protocol's send or receive from XModem.h or ZModem.h) on the
    // dispatcher's line.
    static std::unique_ptr<TPortTransfer> Start(TApdBaseDispatcher& dispatcher, TRun run,
                                                   std::function<void()> onDone = {});
    // ZMODEM receive into folder after the ZRQINIT detector fired: alreadySeen holds
    // the bytes the window had taken off the line from the ZRQINIT's start on (or
    // nothing: the sender repeats ZRQINIT until it is answered).
    static std::unique_ptr<TPortTransfer> StartZmodemReceive(
        TApdBaseDispatcher& dispatcher, const std::string& folder,
        std::vector<std::uint8_t> alreadySeen, TProgressFn progress = {},
        std::function<void()> onDone = {});

    ~TPortTransfer();
    TPortTransfer(const TPortTransfer&) = delete;
    TPortTransfer& operator=(const TPortTransfer&) = delete;

    // The protocol's own cancel goes to the far end; Done() soon after.
    void Cancel();
    bool Done() const { return done_; }
    // Waits for the worker and returns how the transfer ended.
    TTransferOutcome Finish();

  private:
    TPortTransfer() = default;

    std::unique_ptr<TByteChannel> channel_;
    std::atomic<bool> done_{false};
    TTransferOutcome outcome_;
    std::thread worker_;
};

}  // namespace velmora
