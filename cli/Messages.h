#pragma once

#include "Error.h"

#include <string>

namespace varnel::cli {

// One line for the user: "PATH: reason." (without the program's name).
std::string DescribeError(const JoinError& error, const std::string& codepage);

// One line for a code page that exists but could not be loaded.
std::string DescribeCodecFailure(const JoinError& error);

}  // namespace varnel::cli
