#pragma once

// The directory of a joined file held in memory, read as varnel-cli reads it.

#include "varnel/JoinedFileReader.h"
#include "MemoryFile.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::test {

inline JoinedDirectory Read(const std::string& bytes, LayoutOption option = LayoutOption::Auto)
{
    MemoryFile file(bytes);
    auto read = ReadDirectory(file, "f", option);
    EXPECT_TRUE(read.ok());
    return read.ok() ? read.value() : JoinedDirectory{};
}

}  // namespace varnel::test
