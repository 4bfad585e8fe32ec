// The document's promises about the real file system: a save over the very file it
// reads, a file another program rewrote meanwhile, and a save stopped part-way.

#include "Document.h"
#include "ui/view/CancelAt.h"

#include "JoinedFileBuilder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace varnel::view {
namespace {

using test::BuildJoined;
using test::TempDir;

// Runs the document on real files in a temporary directory and judges each save by what is then on
// disk: the bytes, the inode, the mode and the number of files. A successful save must put a new
// inode at the path, while a refused or cancelled one must leave the old inode with its bytes. The
// inode is therefore taken before the save and compared after it.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat Stat(const std::string& path)
{
    // The word struct is needed because stat names a function too. A failed call is recorded and
    // zeros are returned, as a fatal check cannot stand in a function that returns a value.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
}

std::size_t FilesIn(const TempDir& dir)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}

using test::CancelAt;

const std::vector<std::pair<std::string, std::string>> kEntries{
    {"a.wav", "aaaa"}, {"b.wav", std::string(200000, 'b')}, {"c.wav", "c"}};

std::unique_ptr<Document> OpenOrFail(const std::string& path)
{
    OpenResult opened = Document::Open(path);
    // Not fatal here, so callers check the pointer before they use it.
    EXPECT_TRUE(opened.document);
    return std::move(opened.document);
}

TEST(DocumentPosixTest, SaveOverTheOpenedFileReadsItsEntriesFromTheOldFileAndKeepsItsMode)
{
    TempDir dir;
    const std::string joined = dir.Write("j.snd", BuildJoined(Layout::Snd, kEntries));
    ASSERT_EQ(::chmod(joined.c_str(), 0640), 0);
    const std::string replacement = dir.Write("new", "NEW");
    const ino_t before = Stat(joined).st_ino;
    auto doc = OpenOrFail(joined);
    ASSERT_TRUE(doc);

    ASSERT_TRUE(doc->Replace(doc->At(0).id, replacement).ok());
    ASSERT_TRUE(doc->Save().ok());
    EXPECT_EQ(Read(joined), BuildJoined(Layout::Snd, {{"a.wav", "NEW"}, kEntries[1], kEntries[2]}));
    EXPECT_NE(Stat(joined).st_ino, before);
    EXPECT_EQ(Stat(joined).st_mode & 0777, 0640u);
    // Only j.snd and new remain, so the save left no temporary file.
    EXPECT_EQ(FilesIn(dir), 2u);

    // The document is the new file: a second save reads from it.
    doc->Remove(std::vector<EntryId>{doc->At(2).id});
    // With NEW one byte shorter than aaaa, b.wav now starts at 148 + 3 = 151 instead of 152, so
    // offsets kept from the old file would read a wrong range here.
    ASSERT_TRUE(doc->Save().ok());
    EXPECT_EQ(Read(joined), BuildJoined(Layout::Snd, {{"a.wav", "NEW"}, kEntries[1]}));
}

TEST(DocumentPosixTest, AFileRewrittenInPlaceAtTheSameSizeIsNotSavedOver)
{
    TempDir dir;
    const std::string original = BuildJoined(Layout::Vid, kEntries);
    const std::string joined = dir.Write("j", original);
    // Written long ago, so that the rewrite below moves its times whatever the clock's grain.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set before the open, so that the document takes the old times as its reference.
    ASSERT_EQ(::utimensat(AT_FDCWD, joined.c_str(), past, 0), 0);
    auto doc = OpenOrFail(joined);
    ASSERT_TRUE(doc);
    doc->Remove(std::vector<EntryId>{doc->At(2).id});

    std::string rewritten = original;
    rewritten.back() = 'X';
    {
        // Opening with in as well as out keeps the contents and the inode; out alone would empty
        // the file first. The inner block closes the stream, which hands the byte to the system
        // before the save looks.
        std::fstream out(joined, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(rewritten.size() - 1));
        out << 'X';
    }
    const ino_t inode = Stat(joined).st_ino;
    const Status saved = doc->Save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, ErrorKind::SourceChanged);
    EXPECT_EQ(Read(joined), rewritten);
    EXPECT_EQ(Stat(joined).st_ino, inode);
    EXPECT_TRUE(doc->Modified());
}

TEST(DocumentPosixTest, ASaveCancelledPartWayLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string original = BuildJoined(Layout::Vid, kEntries);
    const std::string joined = dir.Write("j", original);
    const std::string large = dir.Write("large", std::string(1 << 20, 'L'));
    auto doc = OpenOrFail(joined);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->Replace(doc->At(2).id, large).ok());
    const ino_t inode = Stat(joined).st_ino;
    // Three inputs scanned, then within the large ones' blocks.
    CancelAt progress(6);
    const Status saved = doc->Save(progress);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(Read(joined), original);
    EXPECT_EQ(Stat(joined).st_ino, inode);
    // Nothing written aside is left behind.
    EXPECT_EQ(FilesIn(dir), 2u);
    EXPECT_TRUE(doc->Modified());
}

}  // namespace
}  // namespace varnel::view
