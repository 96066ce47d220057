/*
 * Writes the recorded entries around a marked moment to a new file. Save notes the moment and
 * either writes at once or leaves a TPending with a timer in waiting_; the timer or FinishAll,
 * whichever comes first, passes it to Write. Done keeps a recording from being written twice, and
 * finished ones are cleared from the list later.
 */
#include "frontend/FlightRecording.h"

#include "comm/AwUser.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

// A recording never replaces a file: one made in the same second with the same
// trigger gets "-2", "-3", … before its extension.
constexpr int kNameTries = 100;

// With n at 2, "a.txt" becomes "a-2.txt"; 1 gives the plain name. Relies on a dot in name.
std::string WithNumber(const std::string& name, int n) {
    if (n == 1) return name;
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

}  // namespace

TFlightRecordings::TFlightRecordings(std::function<void(const std::string&)> note,
                                     std::shared_ptr<TFlightRecorder> recorder)
    : note_(std::move(note)), recorder_(std::move(recorder)) {}

TFlightRecordings::~TFlightRecordings() {
    FinishAll();
}

void TFlightRecordings::ForgetDone(const TPending* running) {
    std::erase_if(waiting_, [running](const TPending& p) { return p.Done && &p != running; });
}

void TFlightRecordings::Save(const std::string& port, const std::string& trigger) {
    ForgetDone(nullptr);
    TPending& pending = waiting_.emplace_back();
    pending.Info.Port = port;
    pending.Info.Trigger = trigger;
    pending.Info.Before = options_.Before;
    pending.Info.After = options_.After;
    pending.Info.TriggerWallClock = std::chrono::system_clock::now();
    pending.Info.TriggerUs = FlightClockUs();
    // The mark carries the same clock value as TriggerUs, the point around which Write cuts out
    // its stretch.
    recorder_->RecordAt(pending.Info.TriggerUs, TFlightKind::Mark, trigger.data(), trigger.size());
    const auto after = std::max<std::int64_t>(options_.After.count(), 0);
    if (after == 0) {
        Write(pending);
        waiting_.pop_back();
        return;
    }
    pending.Timer = std::make_unique<TTimer>();
    // Kept off until the interval and the handler are set.
    pending.Timer->SetEnabled(false);
    pending.Timer->SetInterval(static_cast<std::uint32_t>(after));
    // A list element keeps its address while others come and go, so the handler may hold this
    // pointer.
    TPending* self = &pending;
    pending.Timer->SetOnTimer([this, self](TComponent*) {
        self->Timer->SetEnabled(false);
        self->Done = true;
        Write(*self);
        // The timer that calls us cannot go while its call runs: it goes with the
        // next look at the list.
        ForgetDone(self);
    });
    pending.Timer->SetEnabled(true);
    note_("flight recording: " + std::to_string(after / 1000) + " s more, then it is written");
}

void TFlightRecordings::FinishAll() {
    for (TPending& pending : waiting_) {
        // A done entry may still be listed, as its own timer call could not erase it; writing it
        // again would make a second file.
        if (pending.Done) continue;
        pending.Timer->SetEnabled(false);
        pending.Done = true;
        Write(pending);
    }
    waiting_.clear();
}

void TFlightRecordings::Write(TPending& pending) {
    const TFlightRecordingInfo& info = pending.Info;
    const auto beforeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(info.Before).count();
    const auto afterUs = std::chrono::duration_cast<std::chrono::microseconds>(info.After).count();
    auto entries = std::make_shared<std::vector<TFlightEntry>>(
        recorder_->Between(info.TriggerUs - beforeUs, info.TriggerUs + afterUs));
    // An estimate of the text's length: an entry of 10 bytes counts 10 * 5 + 64 = 114.
    std::size_t bytes = 0;
    for (const TFlightEntry& e : *entries) bytes += e.Bytes.size() * 5 + 64;

    auto file = std::make_unique<TTextFile>();
    const std::string name = FlightRecordingFileName(info);
    // Starts as ERROR_FILE_EXISTS so that the loop runs; only that error leads to the next number,
    // any other ends the search and is reported.
    int error = ERROR_FILE_EXISTS;
    std::string path;
    for (int n = 1; n <= kNameTries && error == ERROR_FILE_EXISTS; ++n) {
        path = JoinFolder(options_.Folder, WithNumber(name, n));
        error = file->OpenNew(path);
    }
    if (error != 0) {
        note_("flight recording: " + path +
              " could not be made: " + FormatSystemMessage(static_cast<std::uint32_t>(error)));
        return;
    }
    lastFile_ = path;
    // The writing may run after this call, when pending is gone, so the closure holds its own info
    // and a share of the entries instead of references.
    const int result =
        WriteTextFileNowOrLater(std::move(file), bytes, [entries, info](TTextFile& out) {
            FormatFlightRecording(*entries, info,
                                  [&out](std::string_view text) { out.Write(text); });
        });
    // Here a failure is a negative error number, unlike OpenNew's, so the sign is turned for the
    // message.
    if (result != 0)
        note_("flight recording: " + path + " could not be written whole: " +
              FormatSystemMessage(static_cast<std::uint32_t>(-result)));
    else
        note_("flight recording written to " + path);
}

}  // namespace velmora
