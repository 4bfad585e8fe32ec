#pragma once

// Input paths read from list files (join -T): one per line, kept end to end in one
// buffer, so a list of a million short paths costs little more than their bytes.

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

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

    // Adds the lines of the file at `path`, or of standard input for "-". Empty lines
    // name nothing and are skipped; a "\r" before the line's end is part of the path,
    // except on Windows, where no name holds one and lines end in "\r\n".
    Status AddLinesOf(const std::string& path);

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

}  // namespace varnel::cli
