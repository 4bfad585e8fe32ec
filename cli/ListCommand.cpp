// varnel-cli list: the entries of a joined file, as a table, as JSON, or names alone.
// Only the directory is read: checked first, then read again a block at a time and
// written out entry by entry, so a listing of any length holds one block in memory.

#include "ListCommand.h"

#include "Console.h"
#include "LayoutNames.h"
#include "Manifest.h"
#include "Messages.h"
#include "QuotePath.h"

#include "varnel/Try.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace varnel::cli {

namespace {

std::string Dump(const nlohmann::ordered_json& value)
{
    // Paths and names are UTF-8 here, but a path from the command line may be anything.
    // The dump leaves C1 controls raw; outside strings JSON is ASCII, so each of them
    // stands in a string, where a \u escape means the same character.
    return EscapeC1Controls(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Heading(const OpenedJoinedFile& joined)
{
    const JoinedDirectory& directory = joined.directory;
    return joined.path + ": " + ShownLayoutName(directory.layout) + ", " + std::to_string(directory.count) +
           (directory.count == 1 ? " entry, " : " entries, ") + std::to_string(directory.fileSize) + " bytes";
}

std::string ShownName(const OpenedJoinedFile& joined, const DirectoryEntry& entry)
{
    return Printable(joined.decoder->Decode(RestoreName(entry.name, joined.directory.layout)).text);
}

Status PrintTable(const OpenedJoinedFile& joined)
{
    // The columns are as wide as their widest number, which one pass finds first.
    std::size_t offsetWidth = 6;
    std::size_t sizeWidth = 4;
    TRY(ForEachEntry(joined.file, joined.path, joined.directory, [&](std::size_t, const DirectoryEntry& entry) {
        offsetWidth = std::max(offsetWidth, std::to_string(entry.offset).size());
        sizeWidth = std::max(sizeWidth, std::to_string(entry.size).size());
    }));
    const int indexWidth = static_cast<int>(std::max<std::size_t>(5, std::to_string(joined.directory.count).size()));
    WriteStdout(Heading(joined) + "\n");
    char columns[128];
    std::snprintf(columns, sizeof columns, "%*s  %*s  %*s  ", indexWidth, "index", static_cast<int>(offsetWidth),
                  "offset", static_cast<int>(sizeWidth), "size");
    WriteStdout(std::string(columns) + "name\n");
    return ForEachEntry(joined.file, joined.path, joined.directory, [&](std::size_t i, const DirectoryEntry& entry) {
        const std::string name = ShownName(joined, entry);
        std::snprintf(columns, sizeof columns, "%*zu  %*u  %*llu  ", indexWidth, i, static_cast<int>(offsetWidth),
                      entry.offset, static_cast<int>(sizeWidth), static_cast<unsigned long long>(entry.size));
        WriteStdout(columns + name + "\n");
    });
}

Status PrintJson(const OpenedJoinedFile& joined)
{
    const JoinedDirectory& directory = joined.directory;
    WriteStdout("{\"file\":" + Dump(joined.path) + ",\"layout\":\"" + ShownLayoutName(directory.layout) +
                "\",\"count\":" + std::to_string(directory.count) + ",\"file_size\":" +
                std::to_string(directory.fileSize) + ",\"entries\":[");
    TRY(ForEachEntry(joined.file, joined.path, directory, [&](std::size_t i, const DirectoryEntry& entry) {
        const DecodedName name = joined.decoder->Decode(RestoreName(entry.name, directory.layout));
        const nlohmann::ordered_json item = {
            {"index", i},         {"offset", entry.offset},          {"size", entry.size},
            {"name", name.text}, {"name_decoded", name.complete}, {"name_field", FieldHex(entry.name)},
        };
        WriteStdout((i == 0 ? "" : ",") + Dump(item));
    }));
    WriteStdout("]}\n");
    return {};
}

Status PrintNames(const OpenedJoinedFile& joined)
{
    return ForEachEntry(joined.file, joined.path, joined.directory, [&](std::size_t, const DirectoryEntry& entry) {
        WriteStdout(ShownName(joined, entry) + "\n");
    });
}

}  // namespace

ListCommand::ListCommand(CLI::App& app) : ReaderCommand(app, "list", "List the entries of a joined FILE.")
{
    AddJoinedFileOptions(Reading{});
    auto* json = command_->add_flag("--json", options_.json, "One JSON document, for scripts");
    auto* names = command_->add_flag("--names", options_.names, "The names alone, one per line");
    json->excludes(names);
}

int ListCommand::RunWithFile(const OpenedJoinedFile& joined)
{
    const Status listed = options_.json    ? PrintJson(joined)
                          : options_.names ? PrintNames(joined)
                                           : PrintTable(joined);
    if (!listed.ok()) {
        // The file shrank or failed while it was read a second time.
        Complain(DescribeError(listed.error(), joined.codepage));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace varnel::cli
