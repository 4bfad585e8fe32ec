// The count and the directory of a joined file, checked before any entry is used:
// bytes nobody vouched for, each number tested against the file.

#include "JoinedFileBuilder.h"
#include "varnel/JoinedFileReader.h"
#include "MemoryFile.h"
#include "ReadJoined.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Three inputs of 10, 0 and 7 bytes: offsets 136, 146, 146 (VID) or 148, 158, 158 (SND).
const std::string kVid = BuildJoined(Layout::Vid, {{"a.wav", std::string(10, 'a')}, {"b", ""}, {"c", "ccccccc"}});
const std::string kSnd = BuildJoined(Layout::Snd, {{"a.wav", std::string(10, 'a')}, {"b", ""}, {"c", "ccccccc"}});

TEST(DirectoryCheckTest, TellsTheLayoutsApartAndTakesTheSizes)
{
    for (const auto& [bytes, layout, option] :
         {std::tuple{kVid, Layout::Vid, LayoutOption::Auto}, std::tuple{kSnd, Layout::Snd, LayoutOption::Auto},
          std::tuple{kVid, Layout::Vid, LayoutOption::Vid}, std::tuple{kSnd, Layout::Snd, LayoutOption::Snd}}) {
        const JoinedDirectory dir = Read(bytes, option);
        EXPECT_THAT(dir.problems, IsEmpty());
        EXPECT_EQ(dir.layout, layout);
        EXPECT_EQ(dir.count, 3u);
        EXPECT_EQ(dir.fileSize, bytes.size());
        ASSERT_EQ(dir.entries.size(), 3u);
        const std::uint32_t start = layout == Layout::Vid ? 136 : 148;
        EXPECT_EQ(dir.entries[0].offset, start);
        EXPECT_EQ(dir.entries[2].offset, start + 10);
        EXPECT_EQ(dir.entries[0].size, 10u);
        EXPECT_EQ(dir.entries[1].size, 0u);
        EXPECT_EQ(dir.entries[2].size, 7u);
    }
}

TEST(DirectoryCheckTest, BytesBehindTheLastVidEntryAreItsOwn)
{
    const JoinedDirectory dir = Read(kVid + "xyz");
    EXPECT_THAT(dir.problems, IsEmpty());
    EXPECT_EQ(dir.entries[2].size, 10u);
}

struct BrokenCase {
    const char* what;
    std::string bytes;
    LayoutOption option;
    Problem first;
};

std::string Count(std::uint32_t n)
{
    std::string bytes(4, '\0');
    EncodeFixed32(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

std::string WithField(std::string bytes, std::size_t at, std::uint32_t value)
{
    EncodeFixed32(reinterpret_cast<unsigned char*>(bytes.data()) + at, value);
    return bytes;
}

// Where entry i's offset (and, in SND, its size) lies in the file.
constexpr std::size_t VidOffsetAt(std::size_t i) { return 4 + i * 44 + 40; }
constexpr std::size_t SndOffsetAt(std::size_t i) { return 4 + i * 48 + 40; }
constexpr std::size_t SndSizeAt(std::size_t i) { return SndOffsetAt(i) + 4; }

TEST(DirectoryCheckTest, EachBrokenCheckIsFoundWithItsNumbers)
{
    using K = ProblemKind;
    const std::vector<BrokenCase> cases{
        {"empty file", "", LayoutOption::Auto, {K::TooShort, 0, 0, 4}},
        {"three bytes", "abc", LayoutOption::Auto, {K::TooShort, 0, 3, 4}},
        {"count 0", Count(0), LayoutOption::Auto, {K::NoEntries, 0, 0, 1}},
        // Must be refused before 200 GB of entries are allocated.
        {"4 bytes claiming 2^32-1 entries", Count(0xFFFFFFFF), LayoutOption::Auto,
         {K::DirectoryTooLarge, 0, 4 + 0xFFFFFFFFull * 44, 4}},
        {"directory of 4 VID entries in a file with room for 3", WithField(kVid, 0, 4), LayoutOption::Auto,
         {K::DirectoryTooLarge, 0, 180, 153}},
        {"SND directory forced on a file too small for it", kVid.substr(0, 140), LayoutOption::Snd,
         {K::DirectoryTooLarge, 0, 148, 140}},
        {"first offset fits neither layout", WithField(kVid, VidOffsetAt(0), 137), LayoutOption::Auto,
         {K::UnknownLayout, 0, 137, 136, 148}},
        {"SND file read as VID", kSnd, LayoutOption::Vid, {K::FirstOffset, 0, 148, 136}},
        {"offset inside the directory", WithField(kVid, VidOffsetAt(1), 100), LayoutOption::Auto,
         {K::OffsetInDirectory, 1, 100, 136}},
        {"offset behind the file's end", WithField(kVid, VidOffsetAt(2), 154), LayoutOption::Auto,
         {K::OffsetBeyondEnd, 2, 154, 153}},
        {"offsets going back", WithField(kVid, VidOffsetAt(2), 140), LayoutOption::Auto,
         {K::OffsetDecreases, 2, 140, 146}},
        {"SND size running past the end", WithField(kSnd, SndSizeAt(2), 8), LayoutOption::Auto,
         {K::SizeBeyondEnd, 2, 166, 165}},
        {"SND size short of the next entry", WithField(kSnd, SndSizeAt(0), 9), LayoutOption::Auto,
         {K::SizeMismatch, 0, 157, 158}},
        {"bytes behind the last SND entry", kSnd + "x", LayoutOption::Auto, {K::TrailingBytes, 2, 165, 166}},
    };
    for (const BrokenCase& c : cases) {
        const JoinedDirectory dir = Read(c.bytes, c.option);
        ASSERT_FALSE(dir.problems.empty()) << c.what;
        EXPECT_EQ(dir.problems.front(), c.first) << c.what;
        EXPECT_FALSE(dir.Valid()) << c.what;
    }
}

TEST(DirectoryCheckTest, ReportsEveryProblemNotJustTheFirst)
{
    std::string bytes = WithField(kSnd, SndSizeAt(0), 9);
    bytes = WithField(bytes, SndOffsetAt(2), 170);
    const JoinedDirectory dir = Read(bytes);
    EXPECT_THAT(dir.problems, ElementsAre(Problem{ProblemKind::SizeMismatch, 0, 157, 158},
                                          Problem{ProblemKind::SizeMismatch, 1, 158, 170},
                                          Problem{ProblemKind::OffsetBeyondEnd, 2, 170, 165},
                                          Problem{ProblemKind::SizeBeyondEnd, 2, 177, 165}));
}

TEST(DirectoryCheckTest, AFileThatShrinksWhileReadIsAnError)
{
    // The file claims more bytes than it yields, as one cut short after it was opened.
    class Shrunk final : public ReadableFile {
    public:
        std::uint64_t Size() const override { return kVid.size(); }
        ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
        {
            return MemoryFile(std::string_view(kVid).substr(0, 50)).ReadAt(offset, buffer);
        }
    } file;
    auto read = ReadDirectory(file, "f", LayoutOption::Auto);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::DataMissing);
    EXPECT_EQ(read.error().path, "f");
}

// The directory is read a block of entries at a time: what one entry's checks need of
// its neighbour (the offset behind it, for a VID size and an SND end) carries across.
TEST(DirectoryCheckTest, ChecksCarryAcrossBlocks)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    for (int i = 0; i < 9000; ++i)
        inputs.emplace_back("n", std::string(i % 3, 'x'));
    const std::string vid = BuildJoined(Layout::Vid, inputs);
    const std::string snd = BuildJoined(Layout::Snd, inputs);
    for (const std::string& bytes : {vid, snd}) {
        const JoinedDirectory dir = Read(bytes);
        ASSERT_TRUE(dir.Valid());
        ASSERT_EQ(dir.entries.size(), 9000u);
        for (std::size_t i = 4090; i < 4100; ++i)
            EXPECT_EQ(dir.entries[i].size, i % 3) << i;
    }

    const std::uint64_t vidStart = DataStart(9000, Layout::Vid);
    const std::uint64_t sndStart = DataStart(9000, Layout::Snd);
    // Entry i begins where the sizes before it, 0, 1, 2, 0, 1, 2, ..., add up to.
    const auto offset = [](std::uint64_t start, std::size_t i) { return start + i / 3 * 3 + (i % 3 == 2 ? 1 : 0); };
    using K = ProblemKind;
    EXPECT_THAT(Read(WithField(snd, SndSizeAt(4095), 5)).problems,
                ElementsAre(Problem{K::SizeMismatch, 4095, offset(sndStart, 4095) + 5, offset(sndStart, 4096)}));
    EXPECT_THAT(Read(WithField(vid, VidOffsetAt(8192), 10)).problems,
                ElementsAre(Problem{K::OffsetInDirectory, 8192, 10, vidStart},
                            Problem{K::OffsetDecreases, 8192, 10, offset(vidStart, 8191)}));
}

// A directory broken throughout costs no more than the problems shown: the first 100
// are kept, the rest counted.
TEST(DirectoryCheckTest, KeepsTheFirstHundredProblemsAndCountsTheRest)
{
    std::vector<BuiltEntry> entries(300, BuiltEntry{"n", 0, 0});
    entries[0].offset = static_cast<std::uint32_t>(DataStart(300, Layout::Vid));
    const std::string bytes = BuildDirectory(Layout::Vid, 300, entries);
    using K = ProblemKind;
    // Entry 1 is inside the directory and before entry 0; the others only inside it.
    const JoinedDirectory all = Read(bytes);
    ASSERT_EQ(all.problems.size(), kProblemsKept);
    EXPECT_EQ(all.problems[0], (Problem{K::OffsetInDirectory, 1, 0, entries[0].offset}));
    EXPECT_EQ(all.problems[1], (Problem{K::OffsetDecreases, 1, 0, entries[0].offset}));
    EXPECT_EQ(all.problems[99], (Problem{K::OffsetInDirectory, 99, 0, entries[0].offset}));
    EXPECT_EQ(all.moreProblems, 200u);

    MemoryFile file(bytes);
    auto first = CheckDirectory(file, "f", LayoutOption::Auto, Checking::UntilFirstProblem);
    ASSERT_TRUE(first.ok());
    EXPECT_THAT(first.value().problems, ElementsAre(Problem{K::OffsetInDirectory, 1, 0, entries[0].offset}));
    EXPECT_EQ(first.value().moreProblems, 0u);
}

// A file of 4 GiB of zeros but for its count, the most VID entries whose data can begin
// at a 32-bit offset, and entry 0's offset; it tells how much of it was read.
class ClaimsTheMost final : public ReadableFile {
public:
    static constexpr std::uint64_t kSize = std::uint64_t{1} << 32;
    static constexpr std::uint32_t kCount = (kFieldLimit - 1 - kCountSize) / kVidEntrySize;

    std::uint64_t Size() const override { return kSize; }
    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        static const std::string head =
            BuildDirectory(Layout::Vid, kCount, {{"a", static_cast<std::uint32_t>(DataStart(kCount, Layout::Vid))}});
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kSize - offset));
        std::fill_n(buffer.begin(), n, std::byte{0});
        if (offset < head.size())
            (void)MemoryFile(head).ReadAt(offset, buffer);
        bytesRead += n;
        return n;
    }
    std::uint64_t bytesRead = 0;
};

TEST(DirectoryCheckTest, TheFirstProblemOfAHugeCountIsFoundWithoutReadingOn)
{
    ClaimsTheMost file;
    auto read = ReadDirectory(file, "f", LayoutOption::Auto, Checking::UntilFirstProblem);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().count, 97'612'892u);
    EXPECT_THAT(read.value().problems,
                ElementsAre(Problem{ProblemKind::OffsetInDirectory, 1, 0, DataStart(97'612'892, Layout::Vid)}));
    EXPECT_THAT(read.value().entries, IsEmpty());
    // The count and entry 0's offset, then one block of entries.
    EXPECT_LT(file.bytesRead, 1u << 20);
}

}  // namespace
}  // namespace varnel::test
