// The receiving side: ZRINIT (full duplex, overlapped I/O, CRC-32, no window) until
// the sender's ZFILE; per file a new file made, ZRPOS from where it stands, data
// subpackets written as they pass their CRC, ZRPOS again on any damage, ZRINIT once
// ZEOF agrees with what was written; ZFIN answered and the session over.
#include <charconv>
#include <cstring>

#include "transfer/ZModem.h"

namespace velmora {

using namespace zmodem;

namespace {

constexpr std::uint8_t BREAK_SIGNAL = 0xDD;  // in an attention string: a break
constexpr std::uint8_t PAUSE_SIGNAL = 0xDE;  // in an attention string: a pause
// The sender's "OO" follows our ZFIN at once; some senders (lrzsz's sz on a fast
// line, now and then) leave it out, so it is not waited for long.
constexpr int kOverAndOutWaitMs = 300;

// Size stays unset when the sender gives none or it cannot be read, which also turns off the
// length check at the file's end.
struct TFileInfo {
    std::string Name;
    std::optional<std::uint64_t> Size;
};

// The data is the name, a NUL, then text starting with the size in decimal: "a.txt", NUL, "1234
// ..." gives a.txt and 1234, as from_chars stops at the space. Every step is bounded by the data's
// size, so a missing NUL makes the whole block the name. A number too big for 64 bits leaves Size
// unset.
TFileInfo ParseFileInfo(const std::vector<std::uint8_t>& data) {
    TFileInfo info;
    const auto* text = reinterpret_cast<const char*>(data.data());
    const std::size_t nameEnd = strnlen(text, data.size());
    info.Name.assign(text, nameEnd);
    if (nameEnd + 1 < data.size()) {
        const char* p = text + nameEnd + 1;
        const char* end = text + data.size();
        std::uint64_t size = 0;
        const auto r = std::from_chars(p, end, size);
        if (r.ec == std::errc() && r.ptr != p) info.Size = size;
    }
    return info;
}

// Only Failed ends the session; after Whole or Skipped the batch goes on to the next file.
enum class TFileEnd : std::uint8_t { Whole, Skipped, Failed };

// Runs one session in two layers: Run handles the headers between files and hands each ZFILE to
// ReceiveFile, which keeps reading from the same link until that file is over. Options and
// progress are held by reference, so they must outlive the object.
class TReceiver {
  public:
    TReceiver(TByteChannel& channel, const std::string& folder,
              const TZmodemReceiveOptions& options, const TProgressFn& progress,
              const TTimings& timings)
        : link_(channel, timings),
          folder_(folder),
          options_(options),
          progress_(progress),
          timings_(timings) {
        link_.Unread(options.AlreadySeen.data(), options.AlreadySeen.size());
    }

    TTransferOutcome Run() {
        int index = 0;
        // Counts failed waits and damaged ZFILE data together, and goes back to 0 only when a
        // ZFILE comes through whole. With the default timings a silent line is given up after ten
        // waits of 10 s, about 100 s.
        int tries = 0;
        // True at the top of a round sends ZRINIT. Cases that have already answered the sender set
        // it false for one round, so that the answer is not followed by a ZRINIT as well.
        bool sayInit = true;
        for (;;) {
            if (sayInit && !Send(link_.SendHexHeader(Init()))) return Failed();
            sayInit = true;
            THeader h;
            const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
            if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc ||
                s == TFrameStatus::Garbage) {
                if (++tries >= timings_.Retries) {
                    link_.Fail(index == 0 ? "no ZMODEM sender started"
                                          : "the sender went silent between files");
                    return Failed();
                }
                continue;
            }
            if (s != TFrameStatus::Ok) {
                link_.FailFor(s, "waiting for the sender");
                return Failed();
            }
            switch (h.Type) {
                case ZSINIT: {
                    std::vector<std::uint8_t> data;
                    std::uint8_t end = 0;
                    if (link_.ReadSubpacket(data, end) != TFrameStatus::Ok) {
                        if (!Send(link_.SendHexHeader(PositionHeader(ZNAK, 0)))) return Failed();
                        sayInit = false;
                        break;
                    }
                    // The attention string ends at the first NUL, or at the end of the data when
                    // there is none. It is kept for AskFor.
                    attention_.assign(data.begin(), std::find(data.begin(), data.end(), 0));
                    if (h.Bytes[ZF0] & TESCCTL) link_.SetEscapeControl(true);
                    if (!Send(link_.SendHexHeader(PositionHeader(ZACK, 1)))) return Failed();
                    sayInit = false;
                    break;
                }
                case ZFILE: {
                    std::vector<std::uint8_t> data;
                    std::uint8_t end = 0;
                    if (link_.ReadSubpacket(data, end) != TFrameStatus::Ok) {
                        if (++tries >= timings_.Retries) {
                            link_.Fail("the file's header came damaged " + std::to_string(tries) +
                                       " times");
                            return Failed();
                        }
                        if (!Send(link_.SendHexHeader(PositionHeader(ZNAK, 0)))) return Failed();
                        sayInit = false;
                        break;
                    }
                    tries = 0;
                    // The ZRINIT at the top of the next round tells the sender that the file is
                    // done and the next may come.
                    if (ReceiveFile(ParseFileInfo(data), index) == TFileEnd::Failed)
                        return Failed();
                    ++index;
                    break;
                }
                case ZFIN: {
                    // The result is not looked at: the sender has already said it is finished, so
                    // a lost answer does not change the outcome.
                    link_.SendHexHeader(PositionHeader(ZFIN, 0));
                    // The sender's "OO": taken so that it does not reach a terminal.
                    for (int i = 0; i < 2; ++i) {
                        std::uint8_t b = 0;
                        if (link_.ReadRaw(b, kOverAndOutWaitMs) != TChannelStatus::Ok || b != 'O')
                            break;
                    }
                    link_.Channel().DrainOutput(2000);
                    // Reason may hold a refused file or one of the wrong length from earlier in
                    // the batch; either makes the whole session not Ok, though the rest arrived.
                    outcome_.Ok = outcome_.Reason.empty();
                    return outcome_;
                }
                case ZCOMMAND:
                    // Running what the far end names is never done here.
                    link_.Fail("the far end asked to run a command; refused");
                    return Failed();
                case ZCHALLENGE:
                    // The sender's number is sent back unchanged.
                    if (!Send(link_.SendHexHeader(PositionHeader(ZACK, h.Position()))))
                        return Failed();
                    sayInit = false;
                    break;
                case ZFREECNT:
                    if (!Send(link_.SendHexHeader(PositionHeader(ZACK, 0)))) return Failed();
                    sayInit = false;
                    break;
                case ZABORT:
                case ZCAN:
                    link_.Fail("the far end ended the session");
                    return Failed();
                default:
                    // ZRQINIT, or the end of a file whose ZRINIT was lost: ZRINIT again.
                    break;
            }
        }
    }

  private:
    THeader Init() const {
        // These three make 0x23, or 0x63 with ESCCTL. FlagsHeader leaves the other bytes 0, which
        // announces no buffer limit, so the sender may stream.
        std::uint8_t can = CANFDX | CANOVIO | CANFC32;
        if (options_.EscapeControl) can |= ESCCTL;
        return FlagsHeader(ZRINIT, can);
    }

    TTransferOutcome Failed() {
        // Starts from a copy of outcome_, so that files already written stay listed, while the
        // link's reason replaces any noted for a single file.
        TTransferOutcome out = outcome_;
        out.Ok = false;
        out.Reason = link_.Reason().empty() ? "the transfer failed" : link_.Reason();
        return out;
    }

    // Lets a call site write and give up in one expression: on failure the reason is already
    // recorded in the link when false comes back.
    bool Send(TChannelStatus s) {
        if (s == TChannelStatus::Ok) return true;
        return link_.FailFor(s == TChannelStatus::Lost ? TFrameStatus::Lost : TFrameStatus::Timeout,
                             "the line would not take the data");
    }

    // The attention string first, so that a sender busy streaming stops to listen.
    bool AskFor(std::uint64_t position) {
        std::string attention;
        for (std::uint8_t c : attention_)
            if (c != BREAK_SIGNAL && c != PAUSE_SIGNAL) attention += static_cast<char>(c);
        if (!attention.empty() && !Send(link_.Write(attention))) return false;
        return Send(
            link_.SendHexHeader(PositionHeader(ZRPOS, static_cast<std::uint32_t>(position))));
    }

    // A damaged or missing piece at the file's position: asked for again, within the
    // retry limit of errors in a row.
    bool Retry(int& errors, std::uint64_t position, TFrameStatus why) {
        // Counted before the test: with Retries at 10, nine errors in a row lead to a new request
        // and the tenth fails. ReceiveFile sets the count back to 0 after each good subpacket.
        if (++errors >= timings_.Retries) {
            return link_.Fail(why == TFrameStatus::Timeout
                                  ? "no data from the far end at byte " + std::to_string(position)
                                  : "the data at byte " + std::to_string(position) +
                                        " came damaged " + std::to_string(errors) + " times");
        }
        return AskFor(position);
    }

    // Call it after the reason has been recorded, as it adds none. A partial file that is kept is
    // still listed in Written, so that the caller learns of it.
    TFileEnd Abandon(TReceivedFile& file) {
        if (const auto partial = file.Abandon()) outcome_.Written.push_back(*partial);
        return TFileEnd::Failed;
    }

    // Takes one file from the first ZRPOS to its ZEOF. Damage is handled in one way throughout:
    // ask again from the last good byte, then hunt for a ZDATA header that starts there.
    TFileEnd ReceiveFile(const TFileInfo& info, int index) {
        std::string error;
        std::optional<TReceivedFile> file =
            TReceivedFile::Create(folder_, info.Name, options_.Existing, error);
        if (!file) {
            // This file is refused; the batch goes on, and the outcome says why.
            if (outcome_.Reason.empty()) outcome_.Reason = error;
            if (!Send(link_.SendHexHeader(PositionHeader(ZSKIP, 0)))) return TFileEnd::Failed;
            return TFileEnd::Skipped;
        }
        if (progress_) progress_({info.Name, 0, info.Size, index});
        // The number of bytes written so far, and so the next one wanted. It moves only after a
        // successful write, which is what makes it right to ask for after an error.
        std::uint64_t at = 0;
        int errors = 0;
        std::vector<std::uint8_t> data;
        // The sender waits for this ZRPOS before it sends data.
        if (!AskFor(at)) return Abandon(*file);
        for (;;) {
            THeader h;
            const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
            if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc ||
                s == TFrameStatus::Garbage) {
                if (!Retry(errors, at, s)) return Abandon(*file);
                continue;
            }
            if (s != TFrameStatus::Ok) {
                link_.FailFor(s, "receiving " + info.Name);
                return Abandon(*file);
            }
            switch (h.Type) {
                case ZDATA: {
                    // With 4096 bytes written, a ZDATA for 8192 would leave a hole, so it is
                    // refused. Its subpackets are not read here; the next ReadHeader passes over
                    // them as noise.
                    if (h.Position() != at) {
                        // Data from before our last ZRPOS reached the sender.
                        if (!Retry(errors, at, TFrameStatus::BadCrc)) return Abandon(*file);
                        break;
                    }
                    for (;;) {
                        std::uint8_t end = 0;
                        const TFrameStatus d = link_.ReadSubpacket(data, end);
                        if (d == TFrameStatus::Timeout || d == TFrameStatus::BadCrc ||
                            d == TFrameStatus::Garbage) {
                            // The break below leaves only the subpacket loop. What the sender
                            // still had under way is then skipped by ReadHeader until a new ZDATA
                            // comes.
                            if (!Retry(errors, at, d)) return Abandon(*file);
                            break;
                        }
                        if (d != TFrameStatus::Ok) {
                            link_.FailFor(d, "receiving " + info.Name);
                            return Abandon(*file);
                        }
                        // Reached only by data whose CRC agreed, so nothing damaged has to be
                        // taken back out of the file.
                        if (!file->Write(data.data(), data.size())) {
                            link_.Fail(file->Path() + ": the disk refused the data");
                            return Abandon(*file);
                        }
                        at += data.size();
                        errors = 0;
                        if (progress_) progress_({info.Name, at, info.Size, index});
                        // ZCRCQ is answered and the frame goes on, ZCRCW is answered and ends it,
                        // ZCRCE ends it without an answer, and ZCRCG does neither. The ZACK
                        // carries the position after this write.
                        if (end == ZCRCW || end == ZCRCQ) {
                            if (!Send(link_.SendHexHeader(
                                    PositionHeader(ZACK, static_cast<std::uint32_t>(at)))))
                                return Abandon(*file);
                        }
                        if (end == ZCRCW || end == ZCRCE) break;
                    }
                    break;
                }
                case ZEOF:
                    // One from before a ZRPOS is stale: the data it ends comes again.
                    if (h.Position() != at) break;
                    // Finish comes before the path is listed and before Run sends ZRINIT, so the
                    // sender does not hear of success for a file that failed to close.
                    if (!file->Finish()) {
                        link_.Fail(file->Path() + ": the disk refused the last of the data");
                        return Abandon(*file);
                    }
                    outcome_.Written.push_back(file->Path());
                    // A length that differs, shorter or longer, keeps the file but spoils the
                    // outcome: 900 bytes of an announced 1000 are listed in Written with a reason.
                    // An earlier reason is not overwritten.
                    if (info.Size && *info.Size != at && outcome_.Reason.empty())
                        outcome_.Reason = info.Name + " ended after " + std::to_string(at) +
                                          " of the " + std::to_string(*info.Size) +
                                          " bytes announced";
                    return TFileEnd::Whole;
                case ZFILE: {
                    // Our ZRPOS was lost and the sender offers the file again.
                    std::uint8_t end = 0;
                    // Read to get it off the line; the name and size are known from the first
                    // offer.
                    link_.ReadSubpacket(data, end);
                    if (!AskFor(at)) return Abandon(*file);
                    break;
                }
                // ZFIN is the normal end in Run, but here it arrives before the file's ZEOF and so
                // counts as a failure.
                case ZABORT:
                case ZCAN:
                case ZFIN:
                case ZFERR:
                    link_.Fail("the far end stopped sending " + info.Name);
                    return Abandon(*file);
                default:
                    break;
            }
        }
    }

    TZmodemLink link_;
    std::string folder_;
    const TZmodemReceiveOptions& options_;
    const TProgressFn& progress_;
    TTimings timings_;
    // Empty until a ZSINIT brings one; AskFor then writes nothing ahead of its ZRPOS.
    std::vector<std::uint8_t> attention_;
    // Its Reason holds the first problem that did not stop the batch; reasons that end the session
    // live in link_.
    TTransferOutcome outcome_;
};

}  // namespace

TTransferOutcome ZmodemReceive(TByteChannel& channel, const std::string& folder,
                               const TZmodemReceiveOptions& options, const TProgressFn& progress,
                               const TTimings& timings) {
    // The receiver lives only for this call, which keeps its references to options and progress
    // valid, even when they are the default arguments.
    TReceiver receiver(channel, folder, options, progress, timings);
    return receiver.Run();
}

}  // namespace velmora
