#pragma once

// The layouts by the names the command line takes ("vid", "snd") and shows ("VID",
// "SND"), in one table for every command.

#include "JoinedFile.h"
#include "JoinedFileReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// The names an option takes: "vid", "snd", and "auto" first where the reader may tell
// the layout apart itself.
std::vector<std::string> LayoutOptionNames(bool withAuto);

// The layout an option's value names; "auto" (or anything else) gives Auto.
LayoutOption LayoutOptionFrom(std::string_view name);

// "VID" or "SND".
const char* ShownLayoutName(Layout layout);

}  // namespace varnel::cli
