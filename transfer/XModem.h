// XMODEM (8-bit checksum or CRC-16 blocks of 128 bytes, or XMODEM-1K's 1024-byte
// blocks) and YMODEM batch (XMODEM-1K with a header block 0 carrying each file's
// name, size and time, and an empty header ending the batch), sending and receiving.
//
// XMODEM knows no file size: a received file ends with the last block's padding
// (0x1A bytes up to a multiple of 128), as on every XMODEM receiver. YMODEM cuts the
// file to the size its header gives.
//
// Each call runs the whole transfer on the calling thread (the transfer's worker)
// and returns when it is over; RequestCancel on the channel from another thread ends
// it with the protocol's cancel.
#pragma once

#include <string>
#include <vector>

#include "transfer/ByteChannel.h"
#include "transfer/ReceivedFile.h"
#include "transfer/Transfer.h"
#include "transfer/XModemBlocks.h"

namespace velmora {

TTransferOutcome XmodemSend(TByteChannel& channel, const TSendFile& file, bool oneK,
                            const TProgressFn& progress = {}, const xmodem::TTimings& timings = {});
// Writes the file at path (a new file; an existing one is handled as existing says).
TTransferOutcome XmodemReceive(TByteChannel& channel, const std::string& path,
                               TExistingFile existing, const TProgressFn& progress = {},
                               const xmodem::TTimings& timings = {});

TTransferOutcome YmodemSend(TByteChannel& channel, const std::vector<TSendFile>& files,
                            const TProgressFn& progress = {}, const xmodem::TTimings& timings = {});
// Writes each file the far end sends into folder under its cleaned base name.
TTransferOutcome YmodemReceive(TByteChannel& channel, const std::string& folder,
                               TExistingFile existing, const TProgressFn& progress = {},
                               const xmodem::TTimings& timings = {});

}  // namespace velmora
