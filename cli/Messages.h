#pragma once

#include "Error.h"

#include <string>

namespace varnel::cli {

// One line for the user: "PATH: reason." (without the program's name).
std::string DescribeError(const JoinError& error, const std::string& codepage);

}  // namespace varnel::cli
