#pragma once

// Input paths read from list files (join -T), one per line.

#include "varnel/Error.h"
#include "varnel/FileSystem.h"
#include "varnel/PathList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Adds the lines of the file at `path`, or of standard input for "-", to `into`,
// whatever the file is (a FIFO too). Lines end in "\n", or with `nullSeparated` in a
// zero byte, as find -print0 writes them. Empty lines name nothing and are skipped; a
// "\r" before "\n" is part of the path, except on Windows, where no name holds one and
// lines end in "\r\n". A line longer than `longestPath` bytes stops the reading at
// once, so an endless source costs no more than that.
std::optional<ListError> AddLinesOf(PathList& into, const std::string& path, bool nullSeparated,
                                    std::size_t longestPath, FileSystem& fileSystem = DefaultFileSystem());

}  // namespace varnel::cli
