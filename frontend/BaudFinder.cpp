/*
 * Tries a list of line speeds one after another and picks the one whose received bytes score best
 * as text. Start sets the first rate the port accepts and notes the recorder's newest sequence
 * number; at each timer tick Next scores what was recorded after that number, then sets the next
 * rate and notes the number again. When the list runs out, Finish puts the original rate back,
 * picks the winner and calls done_. Cancel also puts the rate back, but reports nothing.
 */
#include "frontend/BaudFinder.h"

namespace velmora {

// Takes the share of text bytes less eight bytes' worth for each line error, never below 0: 20
// bytes with 18 good and one error give 0.9 - 0.4 = 0.5. Empty input returns 0 before the
// divisions by the size.
double TextScore(std::string_view bytes, std::uint64_t lineErrors) {
    if (bytes.empty()) return 0;
    std::size_t good = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t' || b == 0x1B) {
            ++good;
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of two to four bytes counts as text.
        int more = b >= 0xC2 && b <= 0xDF   ? 1
                   : b >= 0xE0 && b <= 0xEF ? 2
                   : b >= 0xF0 && b <= 0xF4 ? 3
                                            : -1;
        bool ok = more > 0 && i + static_cast<std::size_t>(more) < bytes.size() + 1;
        for (int k = 1; ok && k <= more; ++k) {
            if (i + static_cast<std::size_t>(k) >= bytes.size()) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            ok = (c & 0xC0) == 0x80;
        }
        if (ok) {
            good += static_cast<std::size_t>(more) + 1;
            i += static_cast<std::size_t>(more) + 1;
        } else {
            // A broken or cut-off sequence costs its lead byte; the bytes after it are judged on
            // their own, so 0xC3 'A' has 1 good byte of 2.
            ++i;
        }
    }
    const double share = static_cast<double>(good) / static_cast<double>(bytes.size());
    // Each line error stands for some bytes received wrong.
    const double errors = static_cast<double>(lineErrors) * 8.0 / static_cast<double>(bytes.size());
    return std::max(0.0, share - errors);
}

const std::vector<std::int32_t>& TBaudFinder::CommonRates() {
    static const std::vector<std::int32_t> rates = {9600,   19200,   38400,   57600,
                                                    74880,  115200,  230400,  460800,
                                                    921600, 1000000, 1500000, 2000000};
    return rates;
}

TBaudFinder::TBaudFinder(std::shared_ptr<TFlightRecorder> recorder,
                         std::function<bool(std::int32_t)> setBaud,
                         std::function<void(const TResult&)> done)
    : recorder_(std::move(recorder)), setBaud_(std::move(setBaud)), done_(std::move(done)) {
    timer_.SetEnabled(false);
    timer_.SetOnTimer([this](TComponent*) { Next(); });
}

TBaudFinder::~TBaudFinder() {
    timer_.SetEnabled(false);
}

void TBaudFinder::Start(std::int32_t original, std::vector<std::int32_t> rates,
                        std::uint32_t dwellMs) {
    // Must come before original_ is overwritten: a search still running puts the line back at its
    // own original rate.
    Cancel();
    original_ = original;
    rates_ = std::move(rates);
    at_ = 0;
    result_ = {};
    running_ = true;
    timer_.SetInterval(dwellMs);
    // The first rate now; each tick scores the one before and moves on.
    while (at_ < rates_.size() && !setBaud_(rates_[at_])) ++at_;
    if (at_ >= rates_.size()) {
        // With no rate accepted, done_ runs inside Start, with Best 0 and no tries.
        Finish();
        return;
    }
    from_ = recorder_->NewestSequence();
    timer_.SetEnabled(true);
}

void TBaudFinder::Cancel() {
    if (!running_) return;
    timer_.SetEnabled(false);
    running_ = false;
    setBaud_(original_);
}

void TBaudFinder::Next() {
    std::string bytes;
    std::uint64_t errors = 0;
    for (const TFlightEntry& e : recorder_->After(from_)) {
        if (e.Kind == TFlightKind::Received) bytes += e.Bytes;
        if (e.Kind == TFlightKind::LineError && (e.Value & 0x0F) != 0) ++errors;
    }
    result_.Tries.push_back({rates_[at_], TextScore(bytes, errors), bytes.size()});
    for (++at_; at_ < rates_.size(); ++at_) {
        if (setBaud_(rates_[at_])) {
            // Read after the switch, so that what was recorded at the previous rate is not scored
            // for this one.
            from_ = recorder_->NewestSequence();
            return;
        }
    }
    Finish();
}

void TBaudFinder::Finish() {
    timer_.SetEnabled(false);
    running_ = false;
    setBaud_(original_);
    // A score must beat 0 and the best so far, so on a tie the earlier rate wins.
    for (const TTry& t : result_.Tries) {
        // Too few bytes say nothing about a rate.
        if (t.Bytes >= 8 && t.Score > result_.Score) {
            result_.Best = t.Baud;
            result_.Score = t.Score;
        }
    }
    if (done_) done_(result_);
}

}  // namespace velmora
