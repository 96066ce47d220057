// The program's version block (the embedded resource "VERSIONINFO", made from
// resources/VersionInfo.txt.in): the texts the About box shows.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct TVersionInfo {
    std::string FileVersion;
    std::string ProductVersion;
    std::string ProductName;
    std::string InternalName;
    std::string FileDescription;
    std::string CompanyName;
    std::string LegalCopyright;
    std::string Comments;
    std::string URL;
};

// Lines NAME=TEXT; blank lines and lines starting with ';' are skipped, unknown
// names ignored, a line without '=' is ignored too (the block is ours, built with
// the program; a mistake in it must not stop the About box).
TVersionInfo ParseVersionInfo(std::string_view text);

// The program's own block; empty fields when the resource is missing.
const TVersionInfo& ProgramVersionInfo();

}  // namespace velmora
