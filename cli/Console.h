#pragma once

// What varnel-cli needs from the platform's console and process: its arguments in
// UTF-8, its error output, and removing the pending output when it is interrupted.

#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// The program's arguments in UTF-8, the program's name first. On Windows they are read
// as UTF-16 from the system, so any name survives whatever the console's code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Whether stderr is a terminal that can show a progress line.
bool StderrIsTerminal();

// Writes UTF-8 text to stderr as is; a Windows console is given it as UTF-16.
void WriteStderr(std::string_view text);

// On Ctrl+C and the other ways a console program is told to stop, the pending output
// is removed before the program ends.
void RemoveOutputOnInterrupt();

// The system's own words for one of its error numbers.
std::string SystemErrorText(int error);

}  // namespace varnel::cli
