#pragma once

// The layouts by the names the command line takes ("vid", "snd") and shows ("VID",
// "SND"), in one table for every command.

#include "varnel/JoinedFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// The names an option takes: "vid", "snd", and "auto" first where the reader may tell
// the layout apart itself.
std::vector<std::string> LayoutOptionNames(bool withAuto);

// The layout a name stands for; none for "auto", which names no layout of its own.
std::optional<Layout> LayoutFromName(std::string_view name);

// "vid" or "snd", as the command line takes it.
const char* LayoutName(Layout layout);

// "VID" or "SND".
const char* ShownLayoutName(Layout layout);

}  // namespace varnel::cli
