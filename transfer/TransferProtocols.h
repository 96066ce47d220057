// The protocols a window offers for sending and receiving files, as one list: each
// entry says what it can do and runs it, so a protocol added to transfer/ is one
// more entry, and the window's menus and dialogs follow the list.
//
// Raw sending can pause after each character and after each line (a line ends at LF,
// or at a CR no LF follows) for devices that read slowly and have no flow control.
//
// The run functions are called on the transfer's worker thread.
#pragma once

#include <string>
#include <vector>

#include "transfer/ByteChannel.h"
#include "transfer/Transfer.h"

namespace velmora {

struct TRawDelays {
    int CharMs = 0;
    int LineMs = 0;
};
// Longest delay a raw send takes between characters or lines.
constexpr int kMaxRawDelayMs = 10000;

struct TTransferJob {
    std::vector<TSendFile> Files;  // sending
    std::string Target;            // receiving: the folder, or the file for XMODEM
    TRawDelays Delays;             // raw sending
};

using TTransferRun = TTransferOutcome (*)(TByteChannel& channel, const TTransferJob& job,
                                          const TProgressFn& progress);

struct TProtocolEntry {
    TProtocol Protocol = TProtocol::Raw;
    const char* Label = "";          // as a person picks it: "XMODEM-1K"
    TTransferRun Send = nullptr;     // none: cannot send
    TTransferRun Receive = nullptr;  // none: cannot receive
    bool Batch = false;              // sends several files in one go
    bool ReceivesIntoFile = false;   // the far end names no file (XMODEM)
    // Needs every received byte (the terminal must let go of the port meanwhile).
    bool TakesReceivedData = true;
};

const std::vector<TProtocolEntry>& TransferProtocols();
// Nothing when the protocol is not in the list (not built).
const TProtocolEntry* FindTransferProtocol(TProtocol protocol);

// Raw sending of files one after another, paced by the delays (0: as fast as the
// line takes them). The delays wait on the channel (Read), so a cancel ends them
// at once; give it a channel whose received bytes nobody needs.
TTransferOutcome SendRawFiles(TByteChannel& channel, const std::vector<TSendFile>& files,
                              const TProgressFn& progress, TRawDelays delays);

}  // namespace velmora
