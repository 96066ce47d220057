// Text the program gives back on its command line (--help, --version, --list, a
// mistake in the arguments). A Windows program of the window kind has no console
// of its own: the text goes to the standard output (or error) the program was given
// when it has one (a console it was started from, a pipe, a file), else it is shown
// in a message box. Before any window; GUI thread.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// Written or shown; error says which stream, and the box's icon.
void ShowProgramText(const std::string& text, bool error);

// The program's arguments (without its name), from the system's command line of
// wide characters, in UTF-8.
std::vector<std::string> ProgramArguments();

}  // namespace velmora
