#pragma once

// A code page's codec opened for a command, or the line that tells why there is none,
// worded the same for every command.

#include "varnel/CodePage.h"

#include <memory>
#include <string>
#include <variant>

namespace varnel::cli {

// Why a code page has no codec here: the line to tell, and whether its name is at
// fault (`unknown`: the platform knows no such code page) rather than the system (it
// knows the code page but could not load it, for want of memory or descriptors).
struct CodecRefusal {
    std::string line;
    bool unknown = false;
};

// The codec of `codepage`, or why there is none. A name the platform does not know is
// told as `unknownLine`, or where that is empty as "unknown code page: NAME"; a code
// page that could not be loaded is told the same way wherever its name came from.
std::variant<std::unique_ptr<NameCodec>, CodecRefusal> OpenCodec(const std::string& codepage,
                                                                 const std::string& unknownLine = {});

}  // namespace varnel::cli
