/*
 * Splits a list file into paths and adds each to the caller's PathList as soon as its line is
 * complete. Input comes in 64 KiB blocks, and the part of a line that a block cuts off waits in
 * one buffer for the next. Every line ends through the same step, which checks, stores and counts
 * it. The first failure ends the reading, and paths added before it stay in the list.
 */
#include "ListFile.h"

#include <array>

namespace varnel::cli {

namespace {

ListError LineError(ListError::Kind kind, const std::string& list, std::uint64_t line, std::size_t limit = 0)
{
    ListError error;
    error.kind = kind;
    error.list = list;
    error.line = line;
    error.limit = limit;
    return error;
}

ListError ReadError(const Error& io, const std::string& list)
{
    ListError error;
    error.io = io;
    error.list = list;
    return error;
}

}  // namespace

std::optional<ListError> AddLinesOf(PathList& into, const std::string& path, bool nullSeparated,
                                    std::size_t longestPath, FileSystem& fileSystem)
{
    const bool standardInput = path == "-";
    auto opened = fileSystem.OpenStream(standardInput ? std::string() : path);
    if (!opened.ok())
        return ReadError(opened.error(), path);
    InputFile& file = *opened.value();

    const char separator = nullSeparated ? '\0' : '\n';
    std::uint64_t lineNumber = 1;
    std::string line;
    const auto endLine = [&]() -> std::optional<ListError> {
#ifdef _WIN32
        if (!nullSeparated && line.ends_with('\r'))
            line.pop_back();
#endif
        // A path ends at its first zero byte for the system: "a\0/etc/passwd" would
        // join a's bytes under the name "passwd".
        if (!nullSeparated && line.find('\0') != std::string::npos)
            return LineError(ListError::Kind::ZeroByte, path, lineNumber);
        if (!line.empty())
            into.Add(line);
        line.clear();
        // Raised last, so that an error above still carries the number of the line it is about.
        ++lineNumber;
        return std::nullopt;
    };
    const auto tooLong = [&] { return LineError(ListError::Kind::TooLong, path, lineNumber, longestPath); };

    std::array<char, 65536> block{};
    for (;;) {
        auto read = file.Read(std::as_writable_bytes(std::span(block)));
        if (!read.ok())
            return ReadError(read.error(), path);
        std::string_view rest(block.data(), read.value());
        for (auto end = rest.find(separator); end != std::string_view::npos; end = rest.find(separator)) {
            // Checked before appending, together with what earlier blocks left: at a limit of 5, a
            // held "abc" takes 2 more bytes but not 3.
            if (line.size() + end > longestPath)
                return tooLong();
            line.append(rest.substr(0, end));
            if (auto error = endLine())
                return error;
            rest.remove_prefix(end + 1);
        }
        if (line.size() + rest.size() > longestPath)
            return tooLong();
        line.append(rest);
        // A short block counts as the end of the input, so Read has to fill the block while more
        // is to come.
        if (read.value() < block.size())
            break;
    }
    // The last line may lack its separator.
    if (!line.empty()) {
        if (auto error = endLine())
            return error;
    }
    if (auto closed = file.Close(); !closed.ok())
        return ReadError(closed.error(), path);
    return std::nullopt;
}

}  // namespace varnel::cli
