#pragma once

// Input paths read from list files (join -T): one per line, kept end to end in one
// buffer, so a list of a million short paths costs little more than their bytes.

#include "Error.h"
#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// Why a list gave no paths: its file failed (`io`), or a line of it can name no file.
struct ListError {
    enum class Kind {
        Io,        // reading the list failed
        ZeroByte,  // a line holds a zero byte, which no path can
        TooLong,   // a line is longer than any path the platform can open
    };
    Kind kind = Kind::Io;
    Error io;
    std::string list;        // the list as named on the command line
    std::uint64_t line = 0;  // counted from 1, empty lines too
    std::size_t limit = 0;   // TooLong: the longest path
};

class PathList {
public:
    std::size_t size() const { return ends_.size(); }
    std::string operator[](std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return bytes_.substr(begin, ends_[index] - begin);
    }
    void Add(std::string_view path)
    {
        bytes_.append(path);
        ends_.push_back(bytes_.size());
    }

    // Adds the lines of the file at `path`, or of standard input for "-", whatever the
    // file is (a FIFO too). Lines end in "\n", or with `nullSeparated` in a zero byte,
    // as find -print0 writes them. Empty lines name nothing and are skipped; a "\r"
    // before "\n" is part of the path, except on Windows, where no name holds one and
    // lines end in "\r\n". A line longer than `longestPath` bytes stops the reading at
    // once, so an endless source costs no more than that.
    std::optional<ListError> AddLinesOf(const std::string& path, bool nullSeparated, std::size_t longestPath,
                                        FileSystem& fileSystem = DefaultFileSystem());

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

}  // namespace varnel::cli
