// varnel-cli list: the entries of a joined file, as a table, as JSON, or names alone.
// Only the directory is read, and entries are written out one by one, so a listing
// of many entries holds no more than the directory in memory.

#include "ReaderSupport.h"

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
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Heading(const std::string& path, const JoinedDirectory& directory)
{
    return path + ": " + LayoutName(directory.layout) + ", " + std::to_string(directory.count) +
           (directory.count == 1 ? " entry, " : " entries, ") + std::to_string(directory.fileSize) + " bytes";
}

void PrintTable(const std::string& path, const JoinedDirectory& directory, const NameDecoder& decoder)
{
    std::size_t offsetWidth = 6;
    std::size_t sizeWidth = 4;
    for (const auto& entry : directory.entries) {
        offsetWidth = std::max(offsetWidth, std::to_string(entry.offset).size());
        sizeWidth = std::max(sizeWidth, std::to_string(entry.size).size());
    }
    const int indexWidth = static_cast<int>(std::max<std::size_t>(5, std::to_string(directory.count).size()));
    std::printf("%s\n", Heading(path, directory).c_str());
    std::printf("%*s  %*s  %*s  %s\n", indexWidth, "index", static_cast<int>(offsetWidth), "offset",
                static_cast<int>(sizeWidth), "size", "name");
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const DirectoryEntry& entry = directory.entries[i];
        const std::string name = Printable(decoder.Decode(RestoreName(entry.name, directory.layout)).text);
        std::printf("%*zu  %*u  %*llu  %s\n", indexWidth, i, static_cast<int>(offsetWidth), entry.offset,
                    static_cast<int>(sizeWidth), static_cast<unsigned long long>(entry.size), name.c_str());
    }
}

void PrintJson(const std::string& path, const JoinedDirectory& directory, const NameDecoder& decoder)
{
    std::printf("{\"file\":%s,\"layout\":\"%s\",\"count\":%u,\"file_size\":%llu,\"entries\":[", Dump(path).c_str(),
                LayoutName(directory.layout), directory.count, static_cast<unsigned long long>(directory.fileSize));
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const DirectoryEntry& entry = directory.entries[i];
        const DecodedName name = decoder.Decode(RestoreName(entry.name, directory.layout));
        const nlohmann::ordered_json item = {
            {"index", i},         {"offset", entry.offset},          {"size", entry.size},
            {"name", name.text}, {"name_decoded", name.complete}, {"name_field", Hex(entry.name)},
        };
        std::printf("%s%s", i == 0 ? "" : ",", Dump(item).c_str());
    }
    std::printf("]}\n");
}

}  // namespace

int RunList(const ReaderOptions& options)
{
    const SoundJoinedFile joined = OpenSoundJoinedFile(options, ".");
    if (joined.exitCode != 0)
        return joined.exitCode;
    const auto& decoder = joined.decoder;
    const JoinedDirectory& directory = joined.opened->directory;

    if (options.json) {
        PrintJson(options.file, directory, *decoder);
    } else if (options.names) {
        for (const auto& entry : directory.entries)
            std::printf("%s\n", Printable(decoder->Decode(RestoreName(entry.name, directory.layout)).text).c_str());
    } else {
        PrintTable(options.file, directory, *decoder);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("cannot write the listing");
        return kExitFailure;
    }
    return 0;
}

}  // namespace varnel::cli
