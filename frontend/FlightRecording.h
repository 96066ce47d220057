// Flight recordings: the moment something went wrong, written out with the seconds
// around it. The window keeps one flight recorder (comm/FlightRecorder.h) that every
// open of its port feeds; asking for a recording marks the moment, waits for the
// seconds after it to be recorded (a timer: the window goes on), then copies the
// stretch from the ring and hands the formatting and writing to the background file
// writer, so the window's thread never waits on the disk. Recording goes on while
// and after a file is written; several recordings may wait at once.
//
// GUI thread only (the recorder itself is fed from the port's threads).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "comm/FlightRecorder.h"
#include "platform/Timer.h"

namespace velmora {

struct TFlightRecordingOptions {
    std::chrono::milliseconds Before{30000};
    std::chrono::milliseconds After{10000};
    std::string Folder;  // empty: the current folder
};

class TFlightRecordings {
  public:
    // note: what the window says about a recording ("flight recording: written to …",
    // or why it could not be).
    explicit TFlightRecordings(
        std::function<void(const std::string&)> note,
        std::shared_ptr<TFlightRecorder> recorder = std::make_shared<TFlightRecorder>());
    ~TFlightRecordings();
    TFlightRecordings(const TFlightRecordings&) = delete;
    TFlightRecordings& operator=(const TFlightRecordings&) = delete;

    const std::shared_ptr<TFlightRecorder>& Recorder() const { return recorder_; }
    TFlightRecordingOptions& Options() { return options_; }

    // Marks the moment and writes the recording once the seconds after it are in.
    // port: names the port in the file and its name; trigger: what asked.
    void Save(const std::string& port, const std::string& trigger);
    // Writes every waiting recording now, with what has been recorded so far (the
    // window closes; the port goes away).
    void FinishAll();
    std::size_t Waiting() const {
        std::size_t n = 0;
        for (const TPending& p : waiting_) n += p.Done ? 0 : 1;
        return n;
    }
    // The path of the last file handed to the writer (empty before the first).
    const std::string& LastFile() const { return lastFile_; }

  private:
    struct TPending {
        TFlightRecordingInfo Info;
        std::unique_ptr<TTimer> Timer;
        bool Done = false;
    };
    void Write(TPending& pending);
    void ForgetDone(const TPending* running);

    std::function<void(const std::string&)> note_;
    std::shared_ptr<TFlightRecorder> recorder_;
    TFlightRecordingOptions options_;
    std::list<TPending> waiting_;
    std::string lastFile_;
};

}  // namespace velmora
