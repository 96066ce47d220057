// What every file transfer shares: the protocols, what a transfer reports while it
// runs, and how it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class TProtocol : std::uint8_t { Raw, Xmodem, Xmodem1k, Ymodem, Zmodem };

// "raw", "xmodem", "xmodem-1k", "ymodem", "zmodem".
const char* ProtocolName(TProtocol protocol);
std::optional<TProtocol> ProtocolFromName(std::string_view name);

struct TTransferProgress {
    std::string File;                    // the name as sent or received
    std::uint64_t Done = 0;              // bytes of it through so far
    std::optional<std::uint64_t> Total;  // its size when known
    int FileIndex = 0;                   // 0-based, in a batch
};
// Called on the transfer's thread, after each block.
using TProgressFn = std::function<void(const TTransferProgress&)>;

struct TTransferOutcome {
    bool Ok = false;
    // Why it ended early, one line for a person ("the far end cancelled"); empty
    // when Ok.
    std::string Reason;
    // Where each received file was written (a partial one under its ".partial" name).
    std::vector<std::string> Written;
};

// A file to send: its path and what the far end is told of it.
struct TSendFile {
    std::string Path;
    std::string Name;  // the base name
    std::uint64_t Size = 0;
    std::int64_t ModifiedUnix = 0;  // seconds since 1970, 0 when unknown
};

// Reads what is to be told about path; nothing, with error set, when it cannot be
// read or is not a regular file.
std::optional<TSendFile> DescribeSendFile(const std::string& path, std::string& error);

}  // namespace velmora
