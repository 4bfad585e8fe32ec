// varnel-cli list: the entries of a joined file, as a table, as JSON, or names alone.
// Only the directory is read: checked first, then read again a block at a time and
// written out entry by entry, so a listing of any length holds one block in memory.

#include "ListCommand.h"

#include "CodePage.h"
#include "Console.h"
#include "LayoutNames.h"
#include "Messages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace varnel::cli {

namespace {

std::string Hex(const NameField& field)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(field.size() * 2);
    for (unsigned char byte : field) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string Dump(const nlohmann::ordered_json& value)
{
    // Paths and names are UTF-8 here, but a path from the command line may be anything.
    // The dump leaves C1 controls raw; outside strings JSON is ASCII, so each of them
    // stands in a string, where a \u escape means the same character.
    return EscapeC1Controls(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Heading(const std::string& path, const JoinedDirectory& directory)
{
    return path + ": " + ShownLayoutName(directory.layout) + ", " + std::to_string(directory.count) +
           (directory.count == 1 ? " entry, " : " entries, ") + std::to_string(directory.fileSize) + " bytes";
}

Status PrintTable(ReadableFile& file, const std::string& path, const JoinedDirectory& directory,
                  const NameDecoder& decoder)
{
    // The columns are as wide as their widest number, which one pass finds first.
    std::size_t offsetWidth = 6;
    std::size_t sizeWidth = 4;
    auto measured = ForEachEntry(file, path, directory, [&](std::size_t, const DirectoryEntry& entry) {
        offsetWidth = std::max(offsetWidth, std::to_string(entry.offset).size());
        sizeWidth = std::max(sizeWidth, std::to_string(entry.size).size());
    });
    if (!measured.ok())
        return measured;
    const int indexWidth = static_cast<int>(std::max<std::size_t>(5, std::to_string(directory.count).size()));
    WriteStdout(Heading(path, directory) + "\n");
    char columns[128];
    std::snprintf(columns, sizeof columns, "%*s  %*s  %*s  ", indexWidth, "index", static_cast<int>(offsetWidth),
                  "offset", static_cast<int>(sizeWidth), "size");
    WriteStdout(std::string(columns) + "name\n");
    return ForEachEntry(file, path, directory, [&](std::size_t i, const DirectoryEntry& entry) {
        const std::string name = Printable(decoder.Decode(RestoreName(entry.name, directory.layout)).text);
        std::snprintf(columns, sizeof columns, "%*zu  %*u  %*llu  ", indexWidth, i, static_cast<int>(offsetWidth),
                      entry.offset, static_cast<int>(sizeWidth), static_cast<unsigned long long>(entry.size));
        WriteStdout(columns + name + "\n");
    });
}

Status PrintJson(ReadableFile& file, const std::string& path, const JoinedDirectory& directory,
                 const NameDecoder& decoder)
{
    WriteStdout("{\"file\":" + Dump(path) + ",\"layout\":\"" + ShownLayoutName(directory.layout) +
                "\",\"count\":" + std::to_string(directory.count) + ",\"file_size\":" +
                std::to_string(directory.fileSize) + ",\"entries\":[");
    auto listed = ForEachEntry(file, path, directory, [&](std::size_t i, const DirectoryEntry& entry) {
        const DecodedName name = decoder.Decode(RestoreName(entry.name, directory.layout));
        const nlohmann::ordered_json item = {
            {"index", i},         {"offset", entry.offset},          {"size", entry.size},
            {"name", name.text}, {"name_decoded", name.complete}, {"name_field", Hex(entry.name)},
        };
        WriteStdout((i == 0 ? "" : ",") + Dump(item));
    });
    if (!listed.ok())
        return listed;
    WriteStdout("]}\n");
    return {};
}

}  // namespace

ListCommand::ListCommand(CLI::App& app) : Command(app, "list", "List the entries of a joined FILE.")
{
    AddJoinedFileOptions(*command_, options_.joined, true);
    auto* json = command_->add_flag("--json", options_.json, "One JSON document, for scripts");
    auto* names = command_->add_flag("--names", options_.names, "The names alone, one per line");
    json->excludes(names);
}

int ListCommand::Run()
{
    const ListOptions& options = options_;
    const ValidJoinedFile joined = OpenValidJoinedFile(options.joined, ".", Entries::Streamed);
    if (joined.exitCode != 0)
        return joined.exitCode;
    const NameDecoder& decoder = *joined.decoder;
    const JoinedDirectory& directory = joined.opened->directory;
    ReadableFile& file = *joined.opened->file;
    const std::string& path = options.joined.file;

    Status listed;
    if (options.json) {
        listed = PrintJson(file, path, directory, decoder);
    } else if (options.names) {
        listed = ForEachEntry(file, path, directory, [&](std::size_t, const DirectoryEntry& entry) {
            WriteStdout(Printable(decoder.Decode(RestoreName(entry.name, directory.layout)).text) + "\n");
        });
    } else {
        listed = PrintTable(file, path, directory, decoder);
    }
    if (!listed.ok()) {
        // The file shrank or failed while it was read a second time.
        Complain(DescribeError(listed.error(), options.joined.codepage));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace varnel::cli
