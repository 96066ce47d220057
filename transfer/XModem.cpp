#include "transfer/XModem.h"

#include <filesystem>
#include <fstream>

namespace velmora {

using namespace xmodem;

namespace {

// Sends the data blocks of one file from block 1, 1024 bytes at a time when oneK
// (the tail in 128-byte blocks once it fits in one: less padding to send), then EOT.
bool SendFileBlocks(TXmodemLink& link, const TSendFile& file, bool oneK, TCheck check,
                    const TProgressFn& progress, int index) {
    std::ifstream in(file.Path, std::ios::binary);
    if (!in) return link.Fail(file.Path + " cannot be read");
    std::vector<std::uint8_t> buffer(kLongBlock);
    std::uint8_t number = 1;
    std::uint64_t done = 0;
    for (;;) {
        const std::uint64_t left = file.Size > done ? file.Size - done : 0;
        const std::size_t size = oneK && left > kShortBlock ? kLongBlock : kShortBlock;
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (!link.SendBlock(number, buffer.data(), got, size, check)) return false;
        ++number;
        done += got;
        if (progress) progress({file.Name, done, file.Size, index});
        if (got < size) break;
    }
    if (in.bad()) return link.Fail(file.Path + " could not be read to its end");
    return link.SendEot(true, false);
}

TTransferOutcome Outcome(const TXmodemLink& link, bool ok) {
    TTransferOutcome out;
    out.Ok = ok;
    if (!ok) out.Reason = link.Reason().empty() ? "the transfer failed" : link.Reason();
    return out;
}

}  // namespace

TTransferOutcome XmodemSend(TByteChannel& channel, const TSendFile& file, bool oneK,
                            const TProgressFn& progress, const TTimings& timings) {
    TXmodemLink link(channel, timings);
    // Whatever came before the receiver started (a shell's prompt, an earlier
    // transfer's last answers) is not an answer to us.
    channel.DiscardInput();
    TCheck check = TCheck::Crc16;
    if (!link.WaitForStart(check)) return Outcome(link, false);
    // 1K blocks are meant for CRC receivers: a checksum is too weak for them.
    const bool long_blocks = oneK && check == TCheck::Crc16;
    return Outcome(link, SendFileBlocks(link, file, long_blocks, check, progress, 0));
}

TTransferOutcome XmodemReceive(TByteChannel& channel, const std::string& path,
                               TExistingFile existing, const TProgressFn& progress,
                               const TTimings& timings) {
    TTransferOutcome out;
    TXmodemLink link(channel, timings);
    channel.DiscardInput();
    const std::filesystem::path target(path);
    std::string error;
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::optional<TReceivedFile> file =
        TReceivedFile::Create(folder, target.filename().string(), existing, error);
    if (!file) {
        link.Fail(error);
        return Outcome(link, false);
    }
    const std::string name = target.filename().string();
    std::vector<std::uint8_t> data;
    std::uint8_t number = 0;
    TCheck check = TCheck::Crc16;
    std::uint8_t expected = 1;
    TArrival a = link.ReceiveFirstBlock(data, number, check, false);
    for (;;) {
        if (a == TArrival::Failed) break;
        if (a == TArrival::Eot) {
            link.Answer(ACK);
            channel.DrainOutput(2000);
            if (!file->Finish()) {
                out.Reason = path + ": the disk refused the last of the data";
                return out;
            }
            out.Ok = true;
            out.Written.push_back(file->Path());
            return out;
        }
        if (number == expected) {
            if (!file->Write(data.data(), data.size())) {
                link.Fail(file->Path() + ": the disk refused the data");
                break;
            }
            ++expected;
            if (progress) progress({name, file->Written(), std::nullopt, 0});
        } else if (number != static_cast<std::uint8_t>(expected - 1)) {
            // Not the block again (our ACK lost) and not the next: blocks are lost
            // and the file cannot be put together.
            link.Fail("block " + std::to_string(number) + " came where " +
                      std::to_string(expected) + " was due");
            break;
        }
        link.Answer(ACK);
        a = link.ReceiveBlock(data, number, check, 0, 0);
    }
    out = Outcome(link, false);
    if (const auto partial = file->Abandon()) out.Written.push_back(*partial);
    return out;
}

}  // namespace velmora
