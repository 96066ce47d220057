// The baud finder behind the "Wrong speed?" hint: it tries the common rates on the
// live line, each for a fraction of a second, and offers the one whose bytes read
// best as text. A rate's score is the share of its bytes that are printable text
// (ASCII letters, digits, punctuation, blanks and line ends, or well-formed UTF-8),
// less a share for each line error (a wrong rate shows as framing errors on a real
// UART), so that garbage at the wrong speed scores low and a log at the right one
// close to 1.
//
// GUI thread only (its timer); the bytes come from the flight recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "comm/FlightRecorder.h"
#include "platform/Timer.h"

namespace velmora {

double TextScore(std::string_view bytes, std::uint64_t lineErrors);

class TBaudFinder {
  public:
    struct TTry {
        std::int32_t Baud = 0;
        double Score = 0;
        std::size_t Bytes = 0;
    };
    struct TResult {
        std::int32_t Best = 0;  // 0: no rate received anything
        double Score = 0;
        std::vector<TTry> Tries;
    };
    // setBaud: puts the line at a rate (false: the port refused it, the rate is
    // skipped); done: the outcome, after the line is put back at its own rate.
    TBaudFinder(std::shared_ptr<TFlightRecorder> recorder,
                std::function<bool(std::int32_t)> setBaud,
                std::function<void(const TResult&)> done);
    ~TBaudFinder();

    static const std::vector<std::int32_t>& CommonRates();
    // Tries rates, each for dwellMs, then returns to original.
    void Start(std::int32_t original, std::vector<std::int32_t> rates = CommonRates(),
               std::uint32_t dwellMs = 400);
    void Cancel();
    bool Running() const { return running_; }

  private:
    void Next();
    void Finish();

    std::shared_ptr<TFlightRecorder> recorder_;
    std::function<bool(std::int32_t)> setBaud_;
    std::function<void(const TResult&)> done_;
    TTimer timer_;
    bool running_ = false;
    std::int32_t original_ = 0;
    std::vector<std::int32_t> rates_;
    std::size_t at_ = 0;
    std::uint64_t from_ = 0;
    TResult result_;
};

}  // namespace velmora
