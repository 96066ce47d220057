/*
 * Lists the file transfers that can be offered and carries out raw sending itself. Each entry
 * points to small adapters that give the differing send and receive functions one signature, so a
 * caller looks up an entry and calls through it without knowing the protocol. Raw sending reads a
 * file in pieces of up to 4096 bytes, writes each whole or cut into characters or lines, and
 * pauses through the channel.
 */
#include "transfer/TransferProtocols.h"

#include <algorithm>
#include <fstream>

#include "transfer/XModem.h"

namespace velmora {

namespace {

constexpr TExistingFile kExisting = TExistingFile::NewName;

std::string Failure(TChannelStatus status) {
    switch (status) {
        case TChannelStatus::Lost:
            return "the device went away";
        case TChannelStatus::Cancelled:
            return "cancelled";
        case TChannelStatus::Timeout:
        case TChannelStatus::Ok:
            break;
    }
    return "the line would not take the data";
}

// Waits ms on the channel; false when the wait ended for a cancel or a loss.
bool Pause(TByteChannel& channel, int ms, TChannelStatus& why) {
    std::uint8_t ignored = 0;
    std::size_t got = 0;
    const auto until = std::clamp(ms, 0, kMaxRawDelayMs);
    // A byte that arrives is read and dropped; Ok and Timeout both let the send go on. The wait is
    // held to the range 0 to 10000, so 20000 becomes 10000.
    why = channel.Read(&ignored, 1, got, until);
    return why == TChannelStatus::Timeout || why == TChannelStatus::Ok;
}

TTransferOutcome RawSend(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return SendRawFiles(channel, job.Files, p, job.Delays);
}
// Takes the first file only, so job.Files must not be empty; the same holds for X1kSend, which
// differs in the flag alone.
TTransferOutcome XSend(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return XmodemSend(channel, job.Files.front(), false, p);
}
TTransferOutcome X1kSend(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return XmodemSend(channel, job.Files.front(), true, p);
}
TTransferOutcome XReceive(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return XmodemReceive(channel, job.Target, kExisting, p);
}
TTransferOutcome YSend(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return YmodemSend(channel, job.Files, p);
}
TTransferOutcome YReceive(TByteChannel& channel, const TTransferJob& job, const TProgressFn& p) {
    return YmodemReceive(channel, job.Target, kExisting, p);
}

}  // namespace

const std::vector<TProtocolEntry>& TransferProtocols() {
    // Built once, on the first call, and never changed, so the pointers FindTransferProtocol hands
    // out stay valid while the program runs.
    static const std::vector<TProtocolEntry> list = {
        {TProtocol::Raw, "Raw", &RawSend, nullptr, true, false, false},
        {TProtocol::Xmodem, "XMODEM", &XSend, &XReceive, false, true, true},
        {TProtocol::Xmodem1k, "XMODEM-1K", &X1kSend, &XReceive, false, true, true},
        {TProtocol::Ymodem, "YMODEM", &YSend, &YReceive, true, false, true},
    };
    return list;
}

const TProtocolEntry* FindTransferProtocol(TProtocol protocol) {
    for (const TProtocolEntry& e : TransferProtocols())
        if (e.Protocol == protocol) return &e;
    return nullptr;
}

TTransferOutcome SendRawFiles(TByteChannel& channel, const std::vector<TSendFile>& files,
                              const TProgressFn& progress, TRawDelays delays) {
    TTransferOutcome out;
    const bool paced = delays.CharMs > 0 || delays.LineMs > 0;
    int index = 0;
    for (const TSendFile& f : files) {
        std::ifstream in(f.Path, std::ios::binary);
        if (!in) {
            out.Reason = f.Path + " could not be opened";
            return out;
        }
        std::vector<char> buffer(4096);
        std::uint64_t done = 0;
        // For an empty file this is the only report, as the first read gives nothing.
        if (progress) progress({f.Name, 0, f.Size, index});
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) break;
            // Unpaced, a whole piece at a time; paced, a character or a line at a time
            // with the pause after it.
            std::size_t at = 0;
            while (at < got) {
                if (channel.CancelRequested()) {
                    out.Reason = "cancelled";
                    return out;
                }
                std::size_t piece = got - at;
                bool lineEnd = false;
                if (paced) {
                    // With no character delay the piece starts as the rest of the buffer, and the
                    // loop below cuts it at the first line end: ab CR LF cd goes out as 4 bytes, a
                    // pause, then 2 bytes.
                    if (delays.CharMs > 0) piece = 1;
                    for (std::size_t i = at; i < at + piece; ++i) {
                        const char c = buffer[i];
                        // A CR in the last place of the buffer needs the file's next character to
                        // tell a lone CR from a CR LF pair; peek looks at it without taking it. At
                        // the end of the file it gives EOF, so the CR ends the line.
                        const int next = i + 1 < got ? buffer[i + 1] : in.peek();
                        if (c == '\n' || (c == '\r' && next != '\n')) {
                            piece = i - at + 1;
                            lineEnd = true;
                            break;
                        }
                    }
                }
                const TChannelStatus s =
                    channel.Write(reinterpret_cast<const std::uint8_t*>(buffer.data() + at), piece);
                if (s != TChannelStatus::Ok) {
                    out.Reason = Failure(s);
                    return out;
                }
                at += piece;
                done += piece;
                // The longer delay wins, they are not added: with 10 and 200 ms a line end asks
                // for 200, not 210.
                const int pause = std::max(delays.CharMs, lineEnd ? delays.LineMs : 0);
                TChannelStatus why = TChannelStatus::Ok;
                if (pause > 0 && !Pause(channel, pause, why)) {
                    out.Reason = Failure(why);
                    return out;
                }
                // Paced, the bytes trickle: each piece is told.
                if (paced && progress) progress({f.Name, done, f.Size, index});
            }
            if (!paced && progress) progress({f.Name, done, f.Size, index});
        }
        // Reaching the end sets the eof and fail bits; only the bad bit tells a read error.
        if (in.bad()) {
            out.Reason = f.Path + " could not be read to its end";
            return out;
        }
        ++index;
    }
    channel.DrainOutput(60000);
    out.Ok = true;
    return out;
}

}  // namespace velmora
