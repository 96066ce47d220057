// YMODEM batch on the XMODEM block layer: per file a header block 0, the data in
// blocks from 1, EOT; an empty header ends the batch.
#include <charconv>
#include <cstring>
#include <fstream>

#include "transfer/XModem.h"

namespace velmora {

using namespace xmodem;

namespace {

// What block 0 carries: the name, NUL, then the length in decimal, the time and the
// mode in octal and the serial number 0, separated by spaces. The mode says a
// regular file readable by its owner alone, which is what a received file should be.
std::string HeaderBytes(const TSendFile& file) {
    std::string header = file.Name;
    header += '\0';
    char octal[24];
    const auto end = std::to_chars(octal, octal + sizeof octal, file.ModifiedUnix, 8).ptr;
    header += std::to_string(file.Size) + " " + std::string(octal, end) + " 100600 0";
    header += '\0';
    return header;
}

struct THeader {
    std::string Name;  // empty: the batch is over
    std::optional<std::uint64_t> Size;
};

THeader ParseHeader(const std::vector<std::uint8_t>& block) {
    THeader h;
    const auto* text = reinterpret_cast<const char*>(block.data());
    const std::size_t nameEnd = strnlen(text, block.size());
    h.Name.assign(text, nameEnd);
    if (nameEnd + 1 < block.size()) {
        const char* p = text + nameEnd + 1;
        const char* end = text + block.size();
        std::uint64_t size = 0;
        const auto r = std::from_chars(p, end, size);
        if (r.ec == std::errc() && r.ptr != p) h.Size = size;
    }
    return h;
}

TTransferOutcome Outcome(const TXmodemLink& link, bool ok) {
    TTransferOutcome out;
    out.Ok = ok;
    if (!ok) out.Reason = link.Reason().empty() ? "the transfer failed" : link.Reason();
    return out;
}

bool SendHeader(TXmodemLink& link, const std::string& header, TCheck& check) {
    if (!link.WaitForStart(check)) return false;
    const std::size_t size = header.size() <= kShortBlock ? kShortBlock : kLongBlock;
    return link.SendBlock(0, reinterpret_cast<const std::uint8_t*>(header.data()),
                          std::min(header.size(), size), size, check, 0);
}

// The empty header that ends the batch. Every file has been acknowledged whole by
// now, so a receiver that ends without answering it (lrzsz's rb at times, closing
// its line) costs nothing: the batch is done either way.
bool EndBatch(TXmodemLink& link, TCheck& check) {
    if (!link.WaitForStart(check)) return false;
    const std::uint8_t empty[kShortBlock] = {};
    return link.SendClosingBlock(0, empty, kShortBlock, check);
}

bool SendData(TXmodemLink& link, const TSendFile& file, TCheck check, const TProgressFn& progress,
              int index) {
    std::ifstream in(file.Path, std::ios::binary);
    if (!in) return link.Fail(file.Path + " cannot be read");
    std::vector<std::uint8_t> buffer(kLongBlock);
    std::uint8_t number = 1;
    std::uint64_t done = 0;
    while (done < file.Size) {
        const std::uint64_t left = file.Size - done;
        const std::size_t size = left > kShortBlock ? kLongBlock : kShortBlock;
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) return link.Fail(file.Path + " became shorter while it was sent");
        if (!link.SendBlock(number, buffer.data(), got, size, check)) return false;
        ++number;
        done += got;
        if (progress) progress({file.Name, done, file.Size, index});
    }
    return link.SendEot(false, true);
}

}  // namespace

TTransferOutcome YmodemSend(TByteChannel& channel, const std::vector<TSendFile>& files,
                            const TProgressFn& progress, const TTimings& timings) {
    TXmodemLink link(channel, timings);
    // Whatever came before the receiver started is not an answer to us.
    channel.DiscardInput();
    TCheck check = TCheck::Crc16;
    int index = 0;
    for (const TSendFile& file : files) {
        if (!SendHeader(link, HeaderBytes(file), check)) return Outcome(link, false);
        if (progress) progress({file.Name, 0, file.Size, index});
        // The receiver asks again once it has made the file.
        if (!link.WaitForStart(check)) return Outcome(link, false);
        if (!SendData(link, file, check, progress, index)) return Outcome(link, false);
        ++index;
    }
    return Outcome(link, EndBatch(link, check));
}

TTransferOutcome YmodemReceive(TByteChannel& channel, const std::string& folder,
                               TExistingFile existing, const TProgressFn& progress,
                               const TTimings& timings) {
    TTransferOutcome out;
    TXmodemLink link(channel, timings);
    channel.DiscardInput();
    std::vector<std::uint8_t> data;
    std::uint8_t number = 0;
    TCheck check = TCheck::Crc16;
    for (int index = 0;; ++index) {
        TArrival a = link.ReceiveFirstBlock(data, number, check, true);
        if (a == TArrival::Failed) {
            if (link.StartTimedOut() && index > 0) link.Fail("the next file's header did not come");
            return Outcome(link, false);
        }
        if (a == TArrival::Eot || number != 0) {
            // The end of a file we have already taken (our last ACK lost): answered
            // again; anything else out of place ends the batch.
            if (a == TArrival::Eot && index > 0) {
                link.Answer(ACK);
                --index;
                continue;
            }
            link.Fail("a file's header was expected, block " + std::to_string(number) + " came");
            return Outcome(link, false);
        }
        const THeader header = ParseHeader(data);
        link.Answer(ACK);
        if (header.Name.empty()) {
            channel.DrainOutput(2000);
            out.Ok = true;
            return out;
        }
        std::string error;
        std::optional<TReceivedFile> file =
            TReceivedFile::Create(folder, header.Name, existing, error);
        if (!file) {
            link.Fail(error);
            TTransferOutcome failed = Outcome(link, false);
            failed.Written = out.Written;
            return failed;
        }
        if (progress) progress({header.Name, 0, header.Size, index});
        std::uint8_t expected = 1;
        bool eotSeen = false;
        std::uint8_t prompt = CRC_REQUEST;
        bool ok = false;
        for (;;) {
            a = link.ReceiveBlock(data, number, check, prompt, timings.BlockRetries);
            if (a == TArrival::Failed) {
                if (link.StartTimedOut()) link.Fail("the file's data did not come");
                break;
            }
            if (a == TArrival::Eot) {
                // The reference's receiver makes sure of an EOT (a lone byte line
                // noise can make) by refusing the first one.
                if (!eotSeen) {
                    eotSeen = true;
                    link.Answer(NAK);
                    prompt = 0;
                    continue;
                }
                link.Answer(ACK);
                ok = true;
                break;
            }
            eotSeen = false;
            if (number == 0 && expected == 1) {
                link.Answer(ACK);  // the header again: our ACK was lost
                continue;
            }
            prompt = 0;
            if (number == expected) {
                std::size_t take = data.size();
                if (header.Size) {
                    const std::uint64_t left =
                        *header.Size - std::min(*header.Size, file->Written());
                    take = static_cast<std::size_t>(std::min<std::uint64_t>(take, left));
                }
                if (!file->Write(data.data(), take)) {
                    link.Fail(file->Path() + ": the disk refused the data");
                    break;
                }
                ++expected;
                if (progress) progress({header.Name, file->Written(), header.Size, index});
            } else if (number != static_cast<std::uint8_t>(expected - 1)) {
                link.Fail("block " + std::to_string(number) + " came where " +
                          std::to_string(expected) + " was due");
                break;
            }
            link.Answer(ACK);
        }
        if (ok && header.Size && file->Written() != *header.Size) {
            ok = false;
            link.Fail(header.Name + " ended after " + std::to_string(file->Written()) + " of " +
                      std::to_string(*header.Size) + " bytes");
        }
        if (!ok || !file->Finish()) {
            TTransferOutcome failed = Outcome(link, false);
            if (ok) failed.Reason = file->Path() + ": the disk refused the last of the data";
            failed.Written = out.Written;
            if (const auto partial = file->Abandon()) failed.Written.push_back(*partial);
            return failed;
        }
        out.Written.push_back(file->Path());
    }
}

}  // namespace velmora
