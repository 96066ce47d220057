// ZMODEM batch send and receive: streaming data subpackets (no answer per block),
// error recovery by the receiver asking for a position again (ZRPOS), CRC-32 when
// the receiver offers it, control characters escaped when it asks, several files in
// one session, and the five-CAN abort from either side.
//
// Each call runs the whole session on the calling thread (the transfer's worker) and
// returns when it is over; RequestCancel on the channel from another thread ends it
// with the protocol's cancel. A file the far end skips (lrzsz's rz skips one that
// exists) is reported: the outcome is Ok only when every file went through whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/ByteChannel.h"
#include "transfer/ReceivedFile.h"
#include "transfer/Transfer.h"
#include "transfer/ZmodemFrames.h"

namespace velmora {

TTransferOutcome ZmodemSend(TByteChannel& channel, const std::vector<TSendFile>& files,
                            const TProgressFn& progress = {}, const zmodem::TTimings& timings = {});

struct TZmodemReceiveOptions {
    // Bytes already read off the line that belong to the session: what the window
    // had when its ZRQINIT detector fired. They are read before anything new.
    std::vector<std::uint8_t> AlreadySeen;
    // Ask the sender to escape every control character (a line that eats some).
    bool EscapeControl = false;
    TExistingFile Existing = TExistingFile::NewName;
};

// Writes each file the far end sends into folder under its cleaned base name.
TTransferOutcome ZmodemReceive(TByteChannel& channel, const std::string& folder,
                               const TZmodemReceiveOptions& options = {},
                               const TProgressFn& progress = {},
                               const zmodem::TTimings& timings = {});

}  // namespace velmora
