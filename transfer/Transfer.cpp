/*
 * Maps protocols to their names and back through one table, and gathers what a sender needs to
 * know of a file before it goes out. A file is checked in steps, from existing to being regular to
 * opening for reading, and the first failed step supplies the error text.
 */
#include "transfer/Transfer.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora {

namespace {

struct TProtocolName {
    TProtocol protocol;
    const char* name;
};

constexpr std::array<TProtocolName, 5> kNames{{
    {TProtocol::Raw, "raw"},
    {TProtocol::Xmodem, "xmodem"},
    {TProtocol::Xmodem1k, "xmodem-1k"},
    {TProtocol::Ymodem, "ymodem"},
    {TProtocol::Zmodem, "zmodem"},
}};

}  // namespace

const char* ProtocolName(TProtocol protocol) {
    for (const auto& n : kNames)
        if (n.protocol == protocol) return n.name;
    return "raw";
}

// Case matters; a name outside the table gives nothing, whereas ProtocolName falls back to raw.
std::optional<TProtocol> ProtocolFromName(std::string_view name) {
    for (const auto& n : kNames)
        if (name == n.name) return n.protocol;
    return std::nullopt;
}

std::optional<TSendFile> DescribeSendFile(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = path + ": no such file";
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        error = path + ": not a regular file";
        return std::nullopt;
    }
    // Opening the file is the test for read permission; the temporary stream closes it again at
    // once.
    if (!std::ifstream(path, std::ios::binary)) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    TSendFile f;
    f.Path = path;
    f.Name = fs::path(path).filename().string();
    f.Size = fs::file_size(path, ec);
    const auto written = fs::last_write_time(path, ec);
    if (!ec) {
        // The file clock's epoch is the library's own: taken across by the distance
        // from now on both clocks.
        const auto system = std::chrono::system_clock::now() +
                            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                written - std::filesystem::file_time_type::clock::now());
        // A file written 60 seconds ago gets the system clock's now less 60, cut to whole seconds.
        f.ModifiedUnix =
            std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
        // Times before 1970 become 0, the value for unknown.
        if (f.ModifiedUnix < 0) f.ModifiedUnix = 0;
    }
    return f;
}

}  // namespace velmora
