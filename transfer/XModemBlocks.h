// The block layer XMODEM and YMODEM share (Ward Christensen's XMODEM with the CRC
// and 1K extensions, as Chuck Forsberg's "XMODEM/YMODEM Protocol Reference"
// describes them): numbered blocks of 128 or 1024 bytes, each with the complement
// of its number and an 8-bit sum or a CRC-16, answered by ACK or NAK; EOT at the
// end; two CANs in a row end the transfer from either side.
//
// One TXmodemLink per transfer, on the transfer's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/ByteChannel.h"

namespace velmora::xmodem {

constexpr std::uint8_t SOH = 0x01;  // a 128-byte block follows
constexpr std::uint8_t STX = 0x02;  // a 1024-byte block follows
constexpr std::uint8_t EOT = 0x04;  // end of the file
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;  // also the receiver's request for checksum blocks
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t CRC_REQUEST = 'C';  // the receiver asks for CRC-16 blocks
constexpr std::uint8_t CPMEOF = 0x1A;      // pads the last block

constexpr std::size_t kShortBlock = 128;
constexpr std::size_t kLongBlock = 1024;

// The protocol's time-outs and retry limits, from the reference's defaults. Tests
// that prove a time-out shorten them; the program never does.
struct TTimings {
    int StartWaitMs = 60000;   // sender: for the receiver's first 'C' or NAK
    int AnswerWaitMs = 10000;  // sender: for ACK or NAK after a block
    int BlockRetries = 10;     // either side: tries of one block before giving up
    int PromptEveryMs = 3000;  // receiver: 'C' or NAK again while nothing comes
    int CrcPrompts = 3;        // receiver: 'C's before falling back to NAK (checksum)
    int BlockWaitMs = 10000;   // receiver: for the next block once one has come
    int CharGapMs = 1000;      // receiver: silence within a block that ends it
};

enum class TCheck : std::uint8_t { Checksum, Crc16 };

enum class TArrival : std::uint8_t { Block, Eot, Failed };

class TXmodemLink {
  public:
    TXmodemLink(TByteChannel& channel, const TTimings& timings)
        : channel_(channel), timings_(timings) {}

    // -- Sender --
    // Waits for the receiver's request: 'C' (CRC-16) or NAK (checksum).
    bool WaitForStart(TCheck& check);
    // Sends one block (size 128 or 1024; shorter data is padded with fill) until it is
    // acknowledged, within the retry limit.
    bool SendBlock(std::uint8_t number, const std::uint8_t* data, std::size_t count,
                   std::size_t size, TCheck check, std::uint8_t fill = CPMEOF);
    // A 128-byte block after which the far end owes nothing more (YMODEM's end of a
    // batch): sent again on NAK within the retry limit, but one answer time of
    // silence, or the line gone, counts as taken.
    bool SendClosingBlock(std::uint8_t number, const std::uint8_t* data, std::size_t count,
                          TCheck check);
    // EOT until acknowledged (a receiver may NAK the first one to be sure). Every
    // data block has been acknowledged by then, so the file is through: a receiver
    // that closes its line without the last ACK reaching us (lrzsz on a pty, now
    // and then) is taken as done after one answer time of silence (silenceIsDone,
    // XMODEM) or when it asks for the next file (promptIsDone, YMODEM).
    bool SendEot(bool silenceIsDone, bool promptIsDone);

    // -- Receiver --
    // The next block or EOT. prompt is sent first and again every PromptEveryMs while
    // nothing comes (0: nothing is sent, the sender is expected to go on by itself).
    TArrival ReceiveBlock(std::vector<std::uint8_t>& data, std::uint8_t& number, TCheck check,
                          std::uint8_t prompt, int prompts);
    // The first block of a transfer, asking for CRC-16 and falling back to checksum
    // blocks when the sender does not answer 'C' (crcOnly: YMODEM, which is CRC only).
    TArrival ReceiveFirstBlock(std::vector<std::uint8_t>& data, std::uint8_t& number, TCheck& check,
                               bool crcOnly);
    void Answer(std::uint8_t byte);

    // -- Both --
    // Ends the transfer at the far end: eight CANs then eight backspaces (which
    // erase them should the far end be a shell after all).
    void Cancel();
    // Ends the transfer with reason; cancels at the far end unless it was the far
    // end that ended it or the line is gone.
    bool Fail(const std::string& reason);
    const std::string& Reason() const { return reason_; }
    bool FarEndGone() const { return farEndGone_; }
    // The last ReceiveBlock ran out of prompts before anything came.
    bool StartTimedOut() const { return startTimedOut_; }
    TByteChannel& Channel() { return channel_; }

  private:
    bool FailFor(TChannelStatus status, const std::string& waitingFor);
    // Read after a CAN: a second one within a second is the far end's cancel.
    bool SecondCancel();
    std::string BlockBytes(std::uint8_t number, const std::uint8_t* data, std::size_t count,
                           std::size_t size, TCheck check, std::uint8_t fill) const;

    TByteChannel& channel_;
    TTimings timings_;
    std::string reason_;
    bool farEndGone_ = false;
    bool startTimedOut_ = false;
    bool pendingPrompt_ = false;  // a 'C' taken by SendEot, for the next WaitForStart
};

}  // namespace velmora::xmodem
