// Dumping a full dispatch log: how long the caller (the user-interface thread closing
// the port) is held, and how long the writer thread takes to write the file.
//
// Fills a dispatch log ring of the largest size the com port allows with read entries
// of 64-byte payloads, then writes it out in hex and prints, one per line:
//   log_ring_mib          MiB of log ring written out
//   log_file_mib          MiB of text in the file
//   log_dump_caller_ms    time WriteLogFile held its caller
//   log_dump_written_ms   time until the file was complete (from the same start)
//
// Usage: bench_log_dump [folder]   (default: the temporary folder; the file is removed)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "comm/AdPort.h"
#include "comm/AwWin32.h"

int main(int argc, char** argv) {
    using namespace velmora;
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const std::string path = (folder / "bench-log-dump.log").string();

    TApdWin32Dispatcher dispatcher(nullptr);
    dispatcher.DeviceName = "COM1";
    dispatcher.StartDispatchLog(MaxLogSize);
    std::uint8_t payload[64];
    for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint32_t entries = MaxLogSize / (LogEntryHeaderSize + sizeof payload);
    for (std::uint32_t i = 0; i < entries; ++i)
        dispatcher.AddLogEntryAt(i, dtDispatch, dstReadCom, sizeof payload, payload,
                                 sizeof payload);

    const auto start = Clock::now();
    const int result = dispatcher.WriteLogFile(path, false, true, false);
    const auto returned = Clock::now();
    const bool done = WaitForBackgroundFileWrites(600000);
    const auto written = Clock::now();
    if (result != 0 || !done) {
        std::fprintf(stderr, "writing %s failed: %d\n", path.c_str(), result);
        return 1;
    }
    const double fileMib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    std::filesystem::remove(path);
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf(
        "log_ring_mib: %.1f\nlog_file_mib: %.1f\nlog_dump_caller_ms: %.2f\nlog_dump_written_ms: "
        "%.1f\n",
        static_cast<double>(MaxLogSize) / (1 << 20), fileMib, ms(returned - start),
        ms(written - start));
    return 0;
}
