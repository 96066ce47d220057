// The sending side: ZRQINIT until the receiver's ZRINIT, then per file ZFILE with
// its name and size, the data streamed from the position the receiver asks for
// (again from wherever a ZRPOS says), ZEOF; ZFIN ends the session, "OO" after it.
#include <charconv>
#include <fstream>

#include "transfer/Checksums.h"
#include "transfer/ZModem.h"

namespace velmora {

using namespace zmodem;

namespace {

// Bytes per data subpacket: the size every receiver takes.
constexpr std::size_t kSubpacket = 1024;
// What is gathered for one write to the line.
constexpr std::size_t kWriteBatch = 8 * 1024;
// A file's header asks for no conversion and no file management: the receiver
// decides whether an existing file is replaced. (lrzsz's rz has been seen to fail in
// a batch when asked for binary conversion explicitly.)
constexpr std::uint8_t kNoConversion = 0;

enum class TFileResult : std::uint8_t { Sent, Skipped, Failed };

class TSender {
  public:
    TSender(TByteChannel& channel, const TProgressFn& progress, const TTimings& timings)
        : link_(channel, timings), progress_(progress), timings_(timings) {}

    TTransferOutcome Run(const std::vector<TSendFile>& files) {
        TTransferOutcome out;
        if (!Start()) return Failed();
        std::uint64_t bytesLeft = 0;
        for (const TSendFile& f : files) bytesLeft += f.Size;
        std::string skipped;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const TFileResult r =
                SendFile(files[i], static_cast<int>(i), files.size() - i, bytesLeft);
            if (r == TFileResult::Failed) return Failed();
            if (r == TFileResult::Skipped) skipped += (skipped.empty() ? "" : ", ") + files[i].Name;
            bytesLeft -= files[i].Size;
        }
        if (!Finish()) return Failed();
        out.Ok = skipped.empty();
        if (!out.Ok) out.Reason = "the far end skipped " + skipped;
        return out;
    }

  private:
    TTransferOutcome Failed() const {
        TTransferOutcome out;
        out.Reason = link_.Reason().empty() ? "the transfer failed" : link_.Reason();
        return out;
    }

    bool Send(TChannelStatus s) {
        if (s == TChannelStatus::Ok) return true;
        return link_.FailFor(s == TChannelStatus::Lost ? TFrameStatus::Lost : TFrameStatus::Timeout,
                             "the line would not take the data");
    }

    // Until the receiver says what it can do.
    bool Start() {
        if (!Send(link_.Write("rz\r"))) return false;
        for (int tries = 0; tries < timings_.Retries; ++tries) {
            if (!Send(link_.SendHexHeader(PositionHeader(ZRQINIT, 0)))) return false;
            for (;;) {
                THeader h;
                const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
                if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc ||
                    s == TFrameStatus::Garbage)
                    break;
                if (s != TFrameStatus::Ok) return link_.FailFor(s, "waiting for the receiver");
                if (h.Type == ZRINIT) {
                    const std::uint8_t can = h.Bytes[ZF0];
                    link_.SetCrc32((can & CANFC32) != 0);
                    link_.SetEscapeControl((can & ESCCTL) != 0);
                    window_ = h.Bytes[0] | (h.Bytes[1] << 8);
                    return true;
                }
                if (h.Type == ZCHALLENGE) {
                    if (!Send(link_.SendHexHeader(PositionHeader(ZACK, h.Position()))))
                        return false;
                    continue;
                }
                if (h.Type == ZABORT || h.Type == ZCAN)
                    return link_.Fail("the far end ended the session");
                // A ZFIN is left over from an earlier session (a receiver that
                // repeats it while its sender has gone): not ours to answer.
                if (h.Type == ZFIN) continue;
                break;  // anything else: ask again
            }
        }
        return link_.Fail("the receiver did not start");
    }

    static std::string FileInfo(const TSendFile& file, std::size_t filesLeft,
                                std::uint64_t bytesLeft) {
        std::string info = file.Name;
        info += '\0';
        char octal[24];
        const auto end = std::to_chars(octal, octal + sizeof octal, file.ModifiedUnix, 8).ptr;
        info += std::to_string(file.Size) + " " + std::string(octal, end) + " 100600 0 " +
                std::to_string(filesLeft) + " " + std::to_string(bytesLeft);
        info += '\0';
        return info;
    }

    // The whole file's CRC-32, for a receiver that asks whether it has it already.
    static std::uint32_t FileCrc(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(64 * 1024);
        std::uint32_t crc = 0xFFFFFFFF;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            crc = UpdateCrc32(crc, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                              static_cast<std::size_t>(in.gcount()));
        }
        return ~crc;
    }

    TFileResult SendFile(const TSendFile& file, int index, std::size_t filesLeft,
                         std::uint64_t bytesLeft) {
        std::ifstream in(file.Path, std::ios::binary);
        if (!in) {
            link_.Fail(file.Path + " cannot be read");
            return TFileResult::Failed;
        }
        const std::string info = FileInfo(file, filesLeft, bytesLeft);
        for (int tries = 0; tries < timings_.Retries; ++tries) {
            int initsSeen = 0;
            if (!Send(link_.SendBinaryHeader(FlagsHeader(ZFILE, kNoConversion))) ||
                !Send(link_.SendSubpacket(reinterpret_cast<const std::uint8_t*>(info.data()),
                                          info.size(), ZCRCW)))
                return TFileResult::Failed;
            for (;;) {
                THeader h;
                const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
                if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc ||
                    s == TFrameStatus::Garbage)
                    break;
                if (s != TFrameStatus::Ok) {
                    link_.FailFor(s, "waiting for the receiver to take " + file.Name);
                    return TFileResult::Failed;
                }
                if (h.Type == ZRPOS) {
                    if (progress_) progress_({file.Name, 0, file.Size, index});
                    return SendData(in, file, index, h.Position());
                }
                if (h.Type == ZSKIP) return TFileResult::Skipped;
                if (h.Type == ZCRC) {
                    if (!Send(link_.SendHexHeader(PositionHeader(ZCRC, FileCrc(file.Path)))))
                        return TFileResult::Failed;
                    continue;
                }
                if (h.Type == ZABORT || h.Type == ZFERR || h.Type == ZCAN || h.Type == ZFIN) {
                    link_.Fail("the far end refused " + file.Name);
                    return TFileResult::Failed;
                }
                // A ZRINIT is most often the receiver's answer to our ZRQINIT, crossing
                // the file's header on the line: its answer to the header is on the way.
                // Waited for once more (a second ZFILE would make the receiver take the
                // file twice); a second ZRINIT means the header was lost.
                if (h.Type == ZRINIT && ++initsSeen < 2) continue;
                break;  // ZNAK: it did not get the file's header
            }
        }
        link_.Fail("the far end did not take " + file.Name);
        return TFileResult::Failed;
    }

    // A ZRPOS asking for position: true to go on from there, false when the same
    // place has been asked for too often (the line damages it every time).
    bool Rewind(std::ifstream& in, std::uint32_t position, std::uint64_t& at) {
        if (position == lastAsked_) {
            if (++askedAgain_ >= timings_.Retries)
                return link_.Fail("the far end asked for byte " + std::to_string(position) + " " +
                                  std::to_string(timings_.Retries) + " times");
        } else {
            lastAsked_ = position;
            askedAgain_ = 0;
        }
        in.clear();
        in.seekg(static_cast<std::streamoff>(position));
        if (!in)
            return link_.Fail("the far end asked for byte " + std::to_string(position) +
                              ", past the file's end");
        at = position;
        return true;
    }

    // Reads what the receiver says while data streams: 1 to go on, 0 to start again
    // from at, -1 when the file is over one way or another (result says how).
    int Listen(std::ifstream& in, std::uint64_t& at, TFileResult& result) {
        THeader h;
        const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
        if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc || s == TFrameStatus::Garbage)
            return 1;  // noise on the way back
        if (s != TFrameStatus::Ok) {
            link_.FailFor(s, "sending data");
            result = TFileResult::Failed;
            return -1;
        }
        switch (h.Type) {
            case ZRPOS:
                if (!Rewind(in, h.Position(), at)) {
                    result = TFileResult::Failed;
                    return -1;
                }
                return 0;
            case ZSKIP:
                result = TFileResult::Skipped;
                return -1;
            case ZABORT:
            case ZFERR:
            case ZCAN:
            case ZFIN:
                link_.Fail("the far end stopped the file");
                result = TFileResult::Failed;
                return -1;
            default:
                return 1;  // a ZACK for a ZCRCQ/ZCRCW: nothing to do
        }
    }

    TFileResult SendData(std::ifstream& in, const TSendFile& file, int index,
                         std::uint32_t position) {
        std::uint64_t at = 0;
        lastAsked_ = ~0u;
        if (!Rewind(in, position, at)) return TFileResult::Failed;
        std::vector<std::uint8_t> buffer(kSubpacket);
        std::string out;
        for (;;) {
            // One frame: ZDATA at `at`, subpackets to the end of the file, ZEOF.
            if (!Send(
                    link_.SendBinaryHeader(PositionHeader(ZDATA, static_cast<std::uint32_t>(at)))))
                return TFileResult::Failed;
            std::uint64_t sinceAck = 0;
            bool restart = false;
            out.clear();
            for (;;) {
                in.read(reinterpret_cast<char*>(buffer.data()),
                        static_cast<std::streamsize>(buffer.size()));
                const auto got = static_cast<std::size_t>(in.gcount());
                const bool last = got < buffer.size() || in.peek() == EOF;
                in.clear();
                // A receiver with a window wants a ZCRCW answered before it fills.
                const bool wait = window_ != 0 && sinceAck + got >= window_;
                const std::uint8_t end = last ? ZCRCE : wait ? ZCRCW : ZCRCG;
                link_.AppendSubpacket(out, buffer.data(), got, end);
                at += got;
                sinceAck += got;
                // Several subpackets to a write: fewer trips through the output ring.
                const bool flush = last || wait || out.size() >= kWriteBatch;
                if (!flush) continue;
                if (!Send(link_.Write(out))) return TFileResult::Failed;
                out.clear();
                if (progress_) progress_({file.Name, at, file.Size, index});
                if (link_.Channel().CancelRequested()) {
                    link_.FailFor(TFrameStatus::Cancelled, "");
                    return TFileResult::Failed;
                }
                if (last) break;
                if (wait || link_.InputWaiting()) {
                    TFileResult result = TFileResult::Sent;
                    const int next = Listen(in, at, result);
                    if (next < 0) return result;
                    if (next == 0) {
                        restart = true;
                        break;
                    }
                    if (wait) sinceAck = 0;
                }
            }
            if (restart) continue;
            // The end: ZEOF until the receiver says it has the file (ZRINIT).
            bool sent = false;
            for (int tries = 0; tries < timings_.Retries && !sent && !restart; ++tries) {
                // No answer to the ZEOF: either it was lost, or the receiver's ZRPOS
                // was, and a receiver behind us ignores a ZEOF that is not where it
                // stands. An empty frame at our position first makes such a receiver
                // ask for its own at once, and costs one that has everything nothing.
                if (tries > 0) {
                    if (!Send(link_.SendBinaryHeader(
                            PositionHeader(ZDATA, static_cast<std::uint32_t>(at)))) ||
                        !Send(link_.SendSubpacket(nullptr, 0, ZCRCE)))
                        return TFileResult::Failed;
                }
                if (!Send(link_.SendBinaryHeader(
                        PositionHeader(ZEOF, static_cast<std::uint32_t>(at)))))
                    return TFileResult::Failed;
                for (;;) {
                    THeader h;
                    const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
                    if (s == TFrameStatus::Timeout || s == TFrameStatus::BadCrc ||
                        s == TFrameStatus::Garbage)
                        break;
                    if (s != TFrameStatus::Ok) {
                        link_.FailFor(s, "waiting for the receiver to close " + file.Name);
                        return TFileResult::Failed;
                    }
                    if (h.Type == ZRINIT) {
                        sent = true;
                        break;
                    }
                    if (h.Type == ZACK) continue;
                    if (h.Type == ZRPOS) {
                        if (!Rewind(in, h.Position(), at)) return TFileResult::Failed;
                        restart = true;
                        break;
                    }
                    if (h.Type == ZSKIP) return TFileResult::Skipped;
                    if (h.Type == ZABORT || h.Type == ZFERR || h.Type == ZCAN || h.Type == ZFIN) {
                        link_.Fail("the far end stopped " + file.Name);
                        return TFileResult::Failed;
                    }
                    break;
                }
            }
            if (sent) return TFileResult::Sent;
            if (!restart) {
                link_.Fail("the far end did not confirm the end of " + file.Name);
                return TFileResult::Failed;
            }
        }
    }

    // ZFIN until the receiver answers with its own; then "OO" (over and out). Every
    // file has been confirmed by then, so a receiver that goes without answering
    // costs nothing.
    bool Finish() {
        for (int tries = 0; tries < 3; ++tries) {
            if (!Send(link_.SendHexHeader(PositionHeader(ZFIN, 0)))) return false;
            THeader h;
            const TFrameStatus s = link_.ReadHeader(h, timings_.AnswerWaitMs);
            if (s == TFrameStatus::Lost) return true;
            if (s == TFrameStatus::Cancelled || s == TFrameStatus::FarCancel)
                return link_.FailFor(s, "ending the session");
            if (s == TFrameStatus::Ok && h.Type == ZFIN) break;
        }
        link_.Write("OO");
        link_.Channel().DrainOutput(2000);
        return true;
    }

    TZmodemLink link_;
    const TProgressFn& progress_;
    TTimings timings_;
    std::uint32_t window_ = 0;  // the receiver's buffer; 0: it takes a whole stream
    std::uint32_t lastAsked_ = ~0u;
    int askedAgain_ = 0;
};

}  // namespace

TTransferOutcome ZmodemSend(TByteChannel& channel, const std::vector<TSendFile>& files,
                            const TProgressFn& progress, const TTimings& timings) {
    TSender sender(channel, progress, timings);
    return sender.Run(files);
}

}  // namespace velmora
