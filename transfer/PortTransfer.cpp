/*
 * Runs a transfer function on a worker thread with its own port channel, which the session owns
 * together with the outcome. The worker stores the outcome, then sets the done flag, then calls
 * onDone.
 */
#include "transfer/PortTransfer.h"

#include "transfer/PortChannel.h"
#include "transfer/ZModem.h"

namespace velmora {

std::unique_ptr<TPortTransfer> TPortTransfer::Start(TApdBaseDispatcher& dispatcher, TRun run,
                                                          std::function<void()> onDone) {
    std::unique_ptr<TPortTransfer> session(new TPortTransfer());
    session->channel_ = std::make_unique<TPortChannel>(dispatcher);
    // The bare pointer stays valid because the destructor joins the worker before any member goes;
    // so onDone must not free the session itself.
    TPortTransfer* s = session.get();
    s->worker_ = std::thread([s, run = std::move(run), onDone = std::move(onDone)] {
        s->outcome_ = run(*s->channel_);
        // Set after outcome_, so whoever sees Done() true also sees the outcome written.
        s->done_ = true;
        if (onDone) onDone();
    });
    return session;
}

std::unique_ptr<TPortTransfer> TPortTransfer::StartZmodemReceive(
    TApdBaseDispatcher& dispatcher, const std::string& folder,
    std::vector<std::uint8_t> alreadySeen, TProgressFn progress, std::function<void()> onDone) {
    TZmodemReceiveOptions options;
    options.AlreadySeen = std::move(alreadySeen);
    return Start(
        dispatcher,
        [folder, options = std::move(options), progress = std::move(progress)](TByteChannel& ch) {
            return ZmodemReceive(ch, folder, options, progress);
        },
        std::move(onDone));
}

TPortTransfer::~TPortTransfer() {
    if (worker_.joinable()) {
        channel_->RequestCancel();
        worker_.join();
    }
}

void TPortTransfer::Cancel() {
    channel_->RequestCancel();
}

TTransferOutcome TPortTransfer::Finish() {
    // The check lets a second call return the same outcome.
    if (worker_.joinable()) worker_.join();
    return outcome_;
}

}  // namespace velmora
