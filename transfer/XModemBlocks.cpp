/*
 * Sends and receives numbered blocks over a byte channel, resending or refusing them until they
 * get through or the retry limit is reached. A sender calls WaitForStart, which settles the check
 * type, then SendBlock for each block and SendEot at the end. A receiver gets its first block from
 * ReceiveFirstBlock and the later ones from ReceiveBlock, which refuses damaged blocks itself but
 * leaves the ACK to the caller, so that a block can be stored before it is acknowledged. Failures
 * run through Fail, which keeps the first reason and decides whether the far end still has to be
 * told.
 */
#include "transfer/XModemBlocks.h"

#include <algorithm>

#include "transfer/Checksums.h"

namespace velmora::xmodem {

namespace {

constexpr std::uint8_t BS = 0x08;
// Forsberg's cancel: more CANs than any receiver needs to see two of in a row.
constexpr int kCancelCount = 8;

// The sum wraps at 256: 0xFF followed by 0x02 gives 0x01.
std::uint8_t Sum8(const std::uint8_t* data, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace

// The write's status is ignored, since the transfer is ending anyway. The drain gives the cancel
// time to leave before the caller goes on to close things down.
void TXmodemLink::Cancel() {
    std::string bytes(kCancelCount, static_cast<char>(CAN));
    bytes.append(kCancelCount, static_cast<char>(BS));
    channel_.Write(bytes);
    channel_.DrainOutput(1000);
}

// Only the first reason is kept, so a later failure while unwinding does not hide the cause. The
// result is false every time, which lets callers write "return Fail(...)".
bool TXmodemLink::Fail(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
    if (!farEndGone_) Cancel();
    return false;
}

bool TXmodemLink::FailFor(TChannelStatus status, const std::string& waitingFor) {
    switch (status) {
        case TChannelStatus::Lost:
            // Set before Fail, which would otherwise write a cancel to a line that is gone.
            farEndGone_ = true;
            return Fail("the device went away");
        case TChannelStatus::Cancelled:
            return Fail("cancelled");
        case TChannelStatus::Timeout:
            return Fail("no answer from the far end (" + waitingFor + ")");
        case TChannelStatus::Ok:
            break;
    }
    return Fail("the transfer failed");
}

bool TXmodemLink::SecondCancel() {
    std::uint8_t b = 0;
    if (channel_.ReadByte(b, 1000) == TChannelStatus::Ok && b == CAN) {
        farEndGone_ = true;  // it has stopped listening: nothing to cancel there
        Fail("the far end cancelled the transfer");
        return true;
    }
    return false;
}

bool TXmodemLink::WaitForStart(TCheck& check) {
    // SendEot has already read this 'C' from the channel; without the flag the wait here would be
    // for a request that has come and gone. It can be used once, and being a 'C' it means CRC-16.
    if (pendingPrompt_) {
        pendingPrompt_ = false;
        check = TCheck::Crc16;
        return true;
    }
    int waited = 0;
    // Read in pieces so that the wait's limit holds whatever noise arrives.
    constexpr int kStep = 1000;
    while (waited < timings_.StartWaitMs) {
        std::uint8_t b = 0;
        const TChannelStatus s = channel_.ReadByte(b, kStep);
        if (s == TChannelStatus::Timeout) {
            waited += kStep;
            continue;
        }
        if (s != TChannelStatus::Ok) return FailFor(s, "waiting for the receiver to start");
        if (b == CRC_REQUEST) {
            check = TCheck::Crc16;
            return true;
        }
        if (b == NAK) {
            check = TCheck::Checksum;
            return true;
        }
        // A lone CAN counts as noise, and the wait goes on.
        if (b == CAN && SecondCancel()) return false;
    }
    return Fail("the receiver did not start within " + std::to_string(timings_.StartWaitMs / 1000) +
                " s");
}

// Lays out one block: start byte, number, complement, padded payload, check. Block 1 with 128
// bytes and CRC-16 is 01 01 FE, the payload, then two CRC bytes, 133 in all; with a checksum it is
// 132.
std::string TXmodemLink::BlockBytes(std::uint8_t number, const std::uint8_t* data,
                                    std::size_t count, std::size_t size, TCheck check,
                                    std::uint8_t fill) const {
    std::string block;
    block.reserve(size + 5);
    block += static_cast<char>(size == kLongBlock ? STX : SOH);
    block += static_cast<char>(number);
    block += static_cast<char>(0xFF - number);
    block.append(reinterpret_cast<const char*>(data), std::min(count, size));
    if (count < size) block.append(size - count, static_cast<char>(fill));
    // The check is taken after padding because the receiver computes it over the full block size
    // and cannot tell padding from data.
    const auto* payload = reinterpret_cast<const std::uint8_t*>(block.data() + 3);
    if (check == TCheck::Crc16) {
        const std::uint16_t crc = UpdateCrc16Xmodem(0, payload, size);
        block += static_cast<char>(crc >> 8);
        block += static_cast<char>(crc & 0xFF);
    } else {
        block += static_cast<char>(Sum8(payload, size));
    }
    return block;
}

bool TXmodemLink::SendBlock(std::uint8_t number, const std::uint8_t* data, std::size_t count,
                            std::size_t size, TCheck check, std::uint8_t fill) {
    // Built once, so each repeat is identical and carries the same number; a receiver that already
    // has the block recognises it by that.
    const std::string block = BlockBytes(number, data, count, size, check, fill);
    for (int attempt = 0; attempt < timings_.BlockRetries; ++attempt) {
        if (channel_.CancelRequested()) return FailFor(TChannelStatus::Cancelled, "");
        const TChannelStatus w = channel_.Write(block);
        if (w != TChannelStatus::Ok) return FailFor(w, "sending");
        // Bytes that are no answer are skipped here without using up an attempt. With the default
        // timings, a silent far end is given up after 10 attempts of 10 s.
        for (;;) {
            std::uint8_t b = 0;
            const TChannelStatus s = channel_.ReadByte(b, timings_.AnswerWaitMs);
            if (s == TChannelStatus::Timeout) break;  // sent again
            if (s != TChannelStatus::Ok) return FailFor(s, "");
            if (b == ACK) return true;
            // 'C' is a receiver still asking to start: it lost the block too.
            if (b == NAK || b == CRC_REQUEST) break;
            if (b == CAN && SecondCancel()) return false;
        }
    }
    return Fail("block " + std::to_string(number) + " was refused " +
                std::to_string(timings_.BlockRetries) + " times");
}

bool TXmodemLink::SendClosingBlock(std::uint8_t number, const std::uint8_t* data, std::size_t count,
                                   TCheck check) {
    const std::string block = BlockBytes(number, data, count, kShortBlock, check, 0);
    for (int attempt = 0; attempt < timings_.BlockRetries; ++attempt) {
        // Only a local cancel makes this method fail. A lost line, silence, a CAN or running out
        // of retries all return true, because no file data depends on this block.
        if (channel_.Write(block) != TChannelStatus::Ok) return true;
        for (;;) {
            std::uint8_t b = 0;
            const TChannelStatus s = channel_.ReadByte(b, timings_.AnswerWaitMs);
            if (s == TChannelStatus::Cancelled) return FailFor(s, "");
            if (s != TChannelStatus::Ok || b == ACK) return true;
            if (b == NAK || b == CRC_REQUEST) break;
            if (b == CAN) return true;  // it has ended: all it needed came before
        }
    }
    return true;
}

bool TXmodemLink::SendEot(bool silenceIsDone, bool promptIsDone) {
    for (int attempt = 0; attempt < timings_.BlockRetries; ++attempt) {
        const TChannelStatus w = channel_.Write(&EOT, 1);
        if (w != TChannelStatus::Ok) return FailFor(w, "sending");
        for (;;) {
            std::uint8_t b = 0;
            const TChannelStatus s = channel_.ReadByte(b, timings_.AnswerWaitMs);
            if (s == TChannelStatus::Timeout) {
                if (silenceIsDone) return true;
                break;
            }
            if (s != TChannelStatus::Ok) return FailFor(s, "");
            if (b == ACK) return true;
            // Happens when the receiver's ACK was lost and its request for the next header arrives
            // first. The 'C' is remembered, as the next WaitForStart would otherwise miss it.
            if (b == CRC_REQUEST && promptIsDone) {
                pendingPrompt_ = true;  // the next header's request, already here
                return true;
            }
            // A receiver that refuses the first EOT, as YmodemReceive does, gets it again and then
            // acknowledges.
            if (b == NAK) break;
            if (b == CAN && SecondCancel()) return false;
        }
    }
    return Fail("the end of the file was not acknowledged");
}

void TXmodemLink::Answer(std::uint8_t byte) {
    channel_.Write(&byte, 1);
}

// Returns a block only once its number and check agree; data and number are untouched until then.
// A repeated block is returned like any other, so the caller must compare numbers. Timeouts and
// damaged blocks share one error count, which starts afresh on each call.
TArrival TXmodemLink::ReceiveBlock(std::vector<std::uint8_t>& data, std::uint8_t& number,
                                   TCheck check, std::uint8_t prompt, int prompts) {
    int errors = 0;
    int promptsLeft = prompts;
    for (;;) {
        if (prompt != 0) {
            // With prompts at 3, three are sent and the fourth pass fails, about 9 s of silence at
            // the default 3 s each.
            if (promptsLeft-- <= 0) {
                // Nothing has started, so there is nothing to cancel at the far end.
                startTimedOut_ = true;
                if (reason_.empty()) reason_ = "the sender did not start";
                return TArrival::Failed;
            }
            Answer(prompt);
        }
        std::uint8_t first = 0;
        const TChannelStatus s =
            channel_.ReadByte(first, prompt != 0 ? timings_.PromptEveryMs : timings_.BlockWaitMs);
        if (s == TChannelStatus::Timeout) {
            if (prompt != 0) continue;
            // The tenth empty wait fails at the default limit, so nine NAKs go out before that.
            if (++errors >= timings_.BlockRetries) {
                Fail("no block from the far end after " + std::to_string(errors) + " tries");
                return TArrival::Failed;
            }
            Answer(NAK);
            continue;
        }
        if (s != TChannelStatus::Ok) {
            FailFor(s, "");
            return TArrival::Failed;
        }
        if (first == EOT) return TArrival::Eot;
        if (first == CAN) {
            if (SecondCancel()) return TArrival::Failed;
            continue;
        }
        if (first != SOH && first != STX) continue;  // noise between blocks
        // Holds even if this block proves damaged: the retry then sends NAK and waits BlockWaitMs.
        prompt = 0;  // the sender has started: from now on it is answered, not asked
        const std::size_t size = first == STX ? kLongBlock : kShortBlock;
        // Number and complement, payload, then the check: 2 + 128 + 2 = 132 bytes for a short CRC
        // block, 2 + 1024 + 1 = 1027 for a long checksum one.
        const std::size_t rest = 2 + size + (check == TCheck::Crc16 ? 2 : 1);
        std::vector<std::uint8_t> body(rest);
        std::size_t have = 0;
        bool whole = true;
        // A read may bring only part of the block, so the gap limit applies to each read and not
        // to the whole block.
        while (have < rest) {
            std::size_t got = 0;
            const TChannelStatus r =
                channel_.Read(body.data() + have, rest - have, got, timings_.CharGapMs);
            if (r == TChannelStatus::Timeout) {
                whole = false;
                break;
            }
            if (r != TChannelStatus::Ok) {
                FailFor(r, "");
                return TArrival::Failed;
            }
            have += got;
        }
        // A number and its complement differ in every bit: 0x05 ^ 0xFA is 0xFF.
        bool good = whole && static_cast<std::uint8_t>(body[0] ^ body[1]) == 0xFF;
        if (good) {
            const std::uint8_t* payload = body.data() + 2;
            if (check == TCheck::Crc16) {
                const std::uint16_t crc = UpdateCrc16Xmodem(0, payload, size);
                good = body[2 + size] == (crc >> 8) && body[3 + size] == (crc & 0xFF);
            } else {
                good = body[2 + size] == Sum8(payload, size);
            }
        }
        if (!good) {
            if (++errors >= timings_.BlockRetries) {
                Fail("a block arrived damaged " + std::to_string(errors) + " times");
                return TArrival::Failed;
            }
            // What is left of the damaged block must go before the NAK, or a payload byte of 0x01
            // or 0x02 could be taken for the start of the resent block.
            channel_.DiscardInput();
            Answer(NAK);
            continue;
        }
        number = body[0];
        // Padding is still included: data is always 128 or 1024 bytes long, and cutting it is up
        // to the caller.
        data.assign(body.begin() + 2, body.begin() + 2 + static_cast<long>(size));
        return TArrival::Block;
    }
}

TArrival TXmodemLink::ReceiveFirstBlock(std::vector<std::uint8_t>& data, std::uint8_t& number,
                                        TCheck& check, bool crcOnly) {
    // The smaller value keeps the NAK share below from going negative. The defaults give 3 'C's
    // and then 10 - 3 = 7 NAKs.
    const int crcPrompts =
        crcOnly ? timings_.BlockRetries : std::min(timings_.CrcPrompts, timings_.BlockRetries);
    check = TCheck::Crc16;
    // ReceiveBlock sets this flag but does not clear it, so a value from an earlier file must be
    // removed first.
    startTimedOut_ = false;
    TArrival a = ReceiveBlock(data, number, check, CRC_REQUEST, crcPrompts);
    // Falls back only when nothing had started. After a real failure the far end may have been
    // sent a cancel, and asking again would be pointless. The reason is cleared because Fail would
    // keep the old one.
    if (a != TArrival::Failed || crcOnly || !startTimedOut_) return a;
    // A sender that knows only checksum blocks waits for NAK.
    reason_.clear();
    startTimedOut_ = false;
    check = TCheck::Checksum;
    return ReceiveBlock(data, number, check, NAK, timings_.BlockRetries - crcPrompts);
}

}  // namespace velmora::xmodem
