#pragma once

// How varnel-cli speaks to its user: the exit statuses of every command, the one way
// to complain on stderr, and the words for the file layer's errors and for what is
// wrong with a joined file.

#include "varnel/Error.h"
#include "varnel/JoinedFileReader.h"

#include <string>
#include <string_view>

namespace varnel::cli {

// The exit status of every command.
enum ExitStatus : int {
    kExitSuccess = 0,  // everything asked for was done
    kExitFailure = 1,  // something failed or was found wrong; stderr says what
    kExitUsage = 2,    // the command line asks for nothing that can be done
};

// "varnel-cli: LINE" on stderr, as one line.
void Complain(std::string_view line);

// One line for the user: "PATH: reason." (without the program's name).
std::string DescribeError(const Error& error, const std::string& codepage);

// One line for an extract's failure: a name found taken before anything was written is
// the user's to resolve, as the option says (`nothingExtracted`); one taken later,
// while the files are written, reads as any other error.
std::string DescribeExtractRefusal(const Error& error, const std::string& codepage, bool nothingExtracted);

// One line for a code page that exists but could not be loaded.
std::string DescribeCodecFailure(const Error& error);

// What one problem is, with its entry and numbers: "entry 2 begins at byte 10, ...".
std::string DescribeProblem(const JoinedDirectory& directory, const Problem& problem);

}  // namespace varnel::cli
