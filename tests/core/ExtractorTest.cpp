// The copy of one entry's bytes into its file.

#include "varnel/Extraction.h"
#include "FakeFileSystem.h"
#include "JoinedFileBuilder.h"
#include "varnel/JoinedFileReader.h"
#include "MemoryFile.h"
#include "ReadJoined.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnel::test {
namespace {

using testing::ElementsAre;

TEST(ExtractorTest, CopiesInBlocksAndLeavesNothingWhenTheFileEndsEarly)
{
    // One byte more than 65536, so a single block cannot hold it and the log has to show a second
    // write of 1.
    const std::string data(65537, 'd');
    const std::string joined = BuildJoined(Layout::Snd, {{"big", data}, {"c", "ccc"}});
    const JoinedDirectory dir = Read(joined);
    FakeFileSystem fs;
    auto folder = fs.OpenFolder("out");
    ASSERT_TRUE(folder.ok());

    MemoryFile whole(joined);
    Extractor extractor(whole, "j");
    ASSERT_TRUE(extractor.Extract(dir.entries[0], *folder.value(), "big", false).ok());
    EXPECT_EQ(fs.files["out/big"].bytes, data);
    EXPECT_THAT(fs.log, ElementsAre("write 65536", "write 1", "commit out/big"));

    // Cut short after the directory was read: the entry's file is dropped.
    fs.log.clear();
    // The directory still describes the full file, so the entry "c" claims three bytes, while the
    // cut file has lost the last byte of the whole.
    MemoryFile cut(std::string_view(joined).substr(0, joined.size() - 1));
    Extractor shortExtractor(cut, "j");
    const Status status = shortExtractor.Extract(dir.entries[1], *folder.value(), "c", false);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::DataMissing);
    EXPECT_FALSE(fs.files.contains("out/c"));
    // No write stands before the discard: the missing byte is noticed before any part of "c" goes
    // to the output.
    EXPECT_THAT(fs.log, ElementsAre("discard out/c"));
}

}  // namespace
}  // namespace varnel::test
