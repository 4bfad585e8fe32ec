#pragma once

// What varnel-cli needs from the platform's console and process: its arguments in
// UTF-8, its two outputs, and removing the pending output when it is interrupted. Every
// byte the program writes to stdout or stderr goes through here, so that a Windows
// console is given UTF-16 while files and pipes get the UTF-8 as it is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// The program's arguments in UTF-8, the program's name first. On Windows they are read
// as UTF-16 from the system, so any name survives whatever the console's code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Whether stderr is a terminal that can show a progress line.
bool StderrIsTerminal();

// Writes UTF-8 text to stdout. A failure is kept for FinishStdout to report.
void WriteStdout(std::string_view text);

// Flushes stdout; false when anything written to it since the start was lost (a full
// disk, a closed pipe), with the system's words for why in `why`.
bool FinishStdout(std::string& why);

// Writes UTF-8 text to stderr at once.
void WriteStderr(std::string_view text);

// On Ctrl+C and the other ways a console program is told to stop, the pending output
// is removed before the program ends.
void RemoveOutputOnInterrupt();

// The system's own words for one of its error numbers.
std::string SystemErrorText(int error);

// The longest path, in bytes of UTF-8, that the platform can open: a longer line of a
// list file names nothing.
std::size_t LongestPath();

}  // namespace varnel::cli
