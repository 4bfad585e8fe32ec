/*
 * Turns layouts into names and names into layouts by scanning one small table, so a row added
 * there is offered as an option, parsed and shown without further edits.
 */
#include "LayoutNames.h"

#include <array>

namespace varnel::cli {

namespace {

struct LayoutName {
    Layout layout;
    const char* name;   // as the command line takes it
    const char* shown;  // as the reports show it
};

constexpr std::array kLayoutNames{
    LayoutName{Layout::Vid, "vid", "VID"},
    LayoutName{Layout::Snd, "snd", "SND"},
};

// Stays out of the table, so no lookup can turn it into a Layout.
constexpr const char* kAutoName = "auto";

}  // namespace

std::vector<std::string> LayoutOptionNames(bool withAuto)
{
    std::vector<std::string> names;
    if (withAuto)
        names.emplace_back(kAutoName);
    for (const auto& entry : kLayoutNames)
        names.emplace_back(entry.name);
    return names;
}

std::optional<Layout> LayoutFromName(std::string_view name)
{
    for (const auto& entry : kLayoutNames) {
        // The match is exact, case included: "VID" from a report finds nothing here.
        if (name == entry.name)
            return entry.layout;
    }
    return std::nullopt;
}

const char* LayoutName(Layout layout)
{
    for (const auto& entry : kLayoutNames) {
        if (entry.layout == layout)
            return entry.name;
    }
    // A value without a row still gives text, not a null pointer.
    return "?";
}

const char* ShownLayoutName(Layout layout)
{
    for (const auto& entry : kLayoutNames) {
        if (entry.layout == layout)
            return entry.shown;
    }
    return "?";
}

}  // namespace varnel::cli
