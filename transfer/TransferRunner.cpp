/*
 * Runs a file transfer from the command line: it picks the transfer options out of the arguments,
 * then opens the port, moves the files and reports on standard error. TakeTransferArguments comes
 * first, since the transfer relies on checks made there, such as at least one file when sending.
 * RunTransfer starts a worker thread for the protocol while the calling thread pumps the port's
 * messages and watches for Ctrl+C. A cancel reaches the worker through the channel, and a done
 * flag from the worker ends the pumping.
 */
#include "transfer/TransferRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "comm/AdPort.h"
#include "platform/HostSystem.h"
#include "platform/Messages.h"
#include "transfer/PortChannel.h"
#include "transfer/XModem.h"
#include "transfer/ZModem.h"

namespace velmora {

namespace {

// The program's options that take a value: what follows them is not a port.
bool TakesValue(const std::string& option) {
    return option == "--baud" || option == "--line" || option == "--flow" || option == "--capture";
}

// A lone - is not an option, so it can stand as a file or a value.
bool IsOption(const std::string& a) {
    return a.size() > 1 && a[0] == '-';
}

std::atomic<bool> gInterrupted{false};

// A signal handler may do very little, so it only sets the flag; the loop in RunTransfer turns
// that into a cancel.
extern "C" void OnInterrupt(int) {
    gInterrupted = true;
}

// A progress line at most ten times a second, rewritten in place.
class TProgressLine {
  public:
    void Show(const TTransferProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        // A new name starts a new clock, so rate and time left cover the current file alone.
        if (p.File != file_) {
            file_ = p.File;
            started_ = now;
        }
        // The report that reaches the total passes the 100 ms limit, so the line ends on the full
        // count.
        const bool done = p.Total && p.Done >= *p.Total;
        if (!done && now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        const double rate = seconds > 0 ? static_cast<double>(p.Done) / seconds : 0;
        char text[256];
        if (p.Total && *p.Total > 0) {
            // 262144 of 1048576 bytes after 4 s make 65536 bytes a second, shown as 64.0 KiB/s
            // with 786432 / 65536 = 12 s left.
            const double left = rate > 0 ? static_cast<double>(*p.Total - p.Done) / rate : 0;
            // The carriage return goes back over the previous text, and the two blanks at the end
            // cover what a slightly longer line left behind; text past the buffer is cut.
            std::snprintf(text, sizeof text, "\r%s: %llu of %llu bytes, %.1f KiB/s, %.0f s left  ",
                          p.File.c_str(), static_cast<unsigned long long>(p.Done),
                          static_cast<unsigned long long>(*p.Total), rate / 1024, left);
        } else {
            std::snprintf(text, sizeof text, "\r%s: %llu bytes, %.1f KiB/s  ", p.File.c_str(),
                          static_cast<unsigned long long>(p.Done), rate / 1024);
        }
        std::fputs(text, stderr);
        dirty_ = true;
    }
    void End() {
        if (dirty_) std::fputs("\n", stderr);
        dirty_ = false;
    }

  private:
    std::string file_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point shown_{};
    bool dirty_ = false;
};

// Sends the files back to back with nothing between them, each read in pieces of up to 4096 bytes:
// 10000 bytes go out as 4096, 4096 and 1808.
TTransferOutcome SendRaw(TByteChannel& channel, const std::vector<TSendFile>& files,
                         const TProgressFn& progress) {
    TTransferOutcome out;
    int index = 0;
    for (const TSendFile& f : files) {
        std::ifstream in(f.Path, std::ios::binary);
        std::vector<char> buffer(4096);
        std::uint64_t done = 0;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) break;
            if (channel.CancelRequested()) {
                out.Reason = "cancelled";
                return out;
            }
            const TChannelStatus s =
                channel.Write(reinterpret_cast<const std::uint8_t*>(buffer.data()), got);
            if (s != TChannelStatus::Ok) {
                out.Reason = s == TChannelStatus::Lost ? "the device went away"
                                                       : "the line would not take the data";
                return out;
            }
            done += got;
            if (progress) progress({f.Name, done, f.Size, index});
        }
        if (in.bad()) {
            out.Reason = f.Path + " could not be read to its end";
            return out;
        }
        ++index;
    }
    // What is still in the output ring has not left: wait for it, so that closing
    // the port does not cut the file short.
    channel.DrainOutput(60000);
    out.Ok = true;
    return out;
}

// Hands the request to one protocol's function. The supported cases return directly; receiving raw
// falls out of the switch to the refusal at the end. An XMODEM send takes files.front(), so files
// must not be empty.
TTransferOutcome Run(const TTransferRequest& request, TByteChannel& channel,
                     const std::vector<TSendFile>& files, const TProgressFn& progress) {
    constexpr TExistingFile kExisting = TExistingFile::NewName;
    if (request.Sending) {
        switch (request.Protocol) {
            case TProtocol::Raw:
                return SendRaw(channel, files, progress);
            case TProtocol::Xmodem:
            case TProtocol::Xmodem1k:
                return XmodemSend(channel, files.front(), request.Protocol == TProtocol::Xmodem1k,
                                  progress);
            case TProtocol::Ymodem:
                return YmodemSend(channel, files, progress);
            case TProtocol::Zmodem:
                return ZmodemSend(channel, files, progress);
        }
    } else {
        switch (request.Protocol) {
            case TProtocol::Xmodem:
            case TProtocol::Xmodem1k:
                return XmodemReceive(channel, request.Target, kExisting, progress);
            case TProtocol::Ymodem:
                return YmodemReceive(channel, request.Target, kExisting, progress);
            case TProtocol::Zmodem: {
                TZmodemReceiveOptions options;
                options.Existing = kExisting;
                return ZmodemReceive(channel, request.Target, options, progress);
            }
            case TProtocol::Raw:
                break;
        }
    }
    TTransferOutcome out;
    out.Reason = std::string(ProtocolName(request.Protocol)) + " is not available";
    return out;
}

}  // namespace

// Splits the arguments into the request and the rest, then checks the combination. args is
// replaced only when Transfer is returned, by what remains for the port and its settings;
// otherwise it stays as it was, though request may be partly filled after a Mistake.
TTransferArguments TakeTransferArguments(std::vector<std::string>& args, TTransferRequest& request,
                                         std::string& error) {
    std::vector<std::string> rest;
    bool send = false;
    bool receive = false;
    std::optional<std::string> protocol;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--send") {
            // Takes the arguments up to the next option, which may include the port; that is
            // sorted out below. A second --send adds to the list.
            send = true;
            while (i + 1 < args.size() && !IsOption(args[i + 1]))
                request.Files.push_back(args[++i]);
        } else if (a == "--receive" || a == "--protocol") {
            if (i + 1 >= args.size() || IsOption(args[i + 1])) {
                error = a + " needs a value";
                return TTransferArguments::Mistake;
            }
            if (a == "--receive") {
                receive = true;
                request.Target = args[++i];
            } else {
                protocol = args[++i];
            }
        } else {
            rest.push_back(a);
            // The value moves along with its option, so that it is not read as an option of its
            // own.
            if (TakesValue(a) && i + 1 < args.size()) rest.push_back(args[++i]);
        }
    }
    if (!send && !receive) {
        if (protocol) {
            error = "--protocol goes with --send or --receive";
            return TTransferArguments::Mistake;
        }
        return TTransferArguments::None;
    }
    if (send && receive) {
        error = "--send and --receive cannot be given together";
        return TTransferArguments::Mistake;
    }
    // "--send a b COM3": the port was taken for a file when nothing else names one.
    bool portGiven = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // In --baud 9600 the number must not pass for a port.
        if (TakesValue(rest[i])) {
            ++i;
            continue;
        }
        if (!IsOption(rest[i])) portGiven = true;
    }
    // Two names are needed, so that --send a alone keeps its file. From --send a b COM3 the files
    // are a and b, and COM3 joins the rest; with COM3 in front, the names after --send stay files.
    if (send && !portGiven && request.Files.size() >= 2) {
        rest.push_back(request.Files.back());
        request.Files.pop_back();
    }
    request.Sending = send;
    if (!protocol) {
        error = "--protocol is needed (raw, xmodem, xmodem-1k, ymodem or zmodem)";
        return TTransferArguments::Mistake;
    }
    const auto p = ProtocolFromName(*protocol);
    if (!p) {
        error = "unknown protocol '" + *protocol + "' (raw, xmodem, xmodem-1k, ymodem, zmodem)";
        return TTransferArguments::Mistake;
    }
    request.Protocol = *p;
    if (send && request.Files.empty()) {
        error = "--send needs at least one file";
        return TTransferArguments::Mistake;
    }
    // Counted after the port has been taken out, or --send a COM3 would look like two files.
    if (send && (*p == TProtocol::Xmodem || *p == TProtocol::Xmodem1k) &&
        request.Files.size() > 1) {
        error = "XMODEM sends one file; use ymodem or zmodem for several";
        return TTransferArguments::Mistake;
    }
    if (receive && *p == TProtocol::Raw) {
        error = "raw has no receiving side (use the capture file)";
        return TTransferArguments::Mistake;
    }
    // XMODEM carries no file name, so its target is the file itself; the others need a folder that
    // exists.
    if (receive && *p != TProtocol::Xmodem && *p != TProtocol::Xmodem1k &&
        !std::filesystem::is_directory(request.Target)) {
        error = request.Target + " is not a folder";
        return TTransferArguments::Mistake;
    }
    args = rest;
    return TTransferArguments::Transfer;
}

int RunTransfer(const TTransferRequest& request, int comNumber,
                const std::function<void(TApdCustomComPort&)>& configure) {
    // The files are looked at before the port is opened, so a wrong path fails without touching
    // the device.
    std::vector<TSendFile> files;
    for (const std::string& path : request.Files) {
        std::string error;
        const auto f = DescribeSendFile(path, error);
        if (!f) {
            std::fprintf(stderr, "velmora: %s\n", error.c_str());
            return 1;
        }
        files.push_back(*f);
    }

    TApdComPort port(nullptr);
    port.SetAutoOpen(false);
    port.SetComNumber(static_cast<std::uint16_t>(comNumber));
    try {
        if (configure) configure(port);
        // XMODEM and YMODEM: room for a whole 1K block and a good part of the next
        // one. ZMODEM streams: a larger ring spares the sender waits for room, and
        // stays well below what the receiver skips after asking for a position again.
        port.SetOutSize(request.Protocol == TProtocol::Zmodem ? 32768 : 8192);
        port.SetOpen(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: COM%d cannot be opened: %s\n", comNumber, e.what());
        return 1;
    }

    TTransferOutcome outcome;
    {
        // The inner block ends the channel, which was built on the port's dispatcher, before the
        // port is closed.
        TPortChannel channel(*port.RequireDispatcher());
        TProgressLine line;
        TProgressFn progress;
        if (StandardErrorIsTerminal())
            progress = [&line](const TTransferProgress& p) { line.Show(p); };

        // Cleared before the handler goes in, so an earlier Ctrl+C does not cancel this transfer.
        gInterrupted = false;
        const auto previous = std::signal(SIGINT, OnInterrupt);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            outcome = Run(request, channel, files, progress);
            done = true;
        });
        // The port's thread keeps its messages flowing while the worker runs; it
        // looks at Ctrl+C between messages.
        while (!done) {
            PumpMessagesUntil([&] { return done.load(); }, 50);
            // exchange reads and clears in one step, so one Ctrl+C asks for one cancel and a later
            // one asks again. The loop goes on until the worker has returned from the transfer.
            if (gInterrupted.exchange(false)) channel.RequestCancel();
        }
        // The worker uses locals of this block by reference and writes outcome, so it must have
        // finished before the block ends and outcome is read.
        worker.join();
        std::signal(SIGINT, previous);
        line.End();
    }
    port.SetOpen(false);

    // Listed after a failure too, since a partial file may have been kept.
    for (const std::string& path : outcome.Written)
        std::fprintf(stderr, "velmora: wrote %s\n", path.c_str());
    if (!outcome.Ok) {
        std::fprintf(stderr, "velmora: %s %s: %s\n", ProtocolName(request.Protocol),
                     request.Sending ? "send failed" : "receive failed", outcome.Reason.c_str());
        return 1;
    }
    return 0;
}

}  // namespace velmora
