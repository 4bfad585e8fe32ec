// Reading joined files back: the checks on bytes nobody vouched for, the restored names,
// and which file each entry becomes when extracted.

#include "CodePage.h"
#include "Extraction.h"
#include "FakeFileSystem.h"
#include "FileNameRules.h"
#include "JoinedFileBuilder.h"
#include "JoinedFileReader.h"
#include "MemoryFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The caller gets a copy of the directory, as the MemoryFile is gone on return. ASSERT_TRUE can't
// be used in a function that returns a value, so a failed read is noted by EXPECT_TRUE and an
// empty directory handed back for the test to go on with.
JoinedDirectory Read(const std::string& bytes, LayoutOption option = LayoutOption::Auto)
{
    MemoryFile file(bytes);
    auto read = ReadDirectory(file, "f", option);
    EXPECT_TRUE(read.ok());
    return read.ok() ? read.value() : JoinedDirectory{};
}

// Three inputs of 10, 0 and 7 bytes: offsets 136, 146, 146 (VID) or 148, 158, 158 (SND).
const std::string kVid = BuildJoined(Layout::Vid, {{"a.wav", std::string(10, 'a')}, {"b", ""}, {"c", "ccccccc"}});
// Both files carry 17 bytes of data, so kVid is 136 + 17 = 153 bytes long and this one 148 + 17 =
// 165. The expected numbers in the broken cases rest on these two totals.
const std::string kSnd = BuildJoined(Layout::Snd, {{"a.wav", std::string(10, 'a')}, {"b", ""}, {"c", "ccccccc"}});

TEST(JoinedFileReaderTest, TellsTheLayoutsApartAndTakesTheSizes)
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
        // The count takes 4 bytes and each entry 44 in VID or 48 in SND, so for three entries the
        // data starts at 4 + 132 = 136 or 4 + 144 = 148.
        const std::uint32_t start = layout == Layout::Vid ? 136 : 148;
        EXPECT_EQ(dir.entries[0].offset, start);
        // Entry 1 is empty, so entry 2 starts where entry 1 does, ten bytes after the start. Equal
        // offsets must pass as valid.
        EXPECT_EQ(dir.entries[2].offset, start + 10);
        EXPECT_EQ(dir.entries[0].size, 10u);
        EXPECT_EQ(dir.entries[1].size, 0u);
        EXPECT_EQ(dir.entries[2].size, 7u);
    }
}

// VID stores offsets but no sizes, so the last entry runs to the end of the file: 156 - 146 = 10
// bytes instead of 7. The same extra bytes in SND contradict the stored size and are a problem, as
// a case further down shows.
TEST(JoinedFileReaderTest, BytesBehindTheLastVidEntryAreItsOwn)
{
    const JoinedDirectory dir = Read(kVid + "xyz");
    EXPECT_THAT(dir.problems, IsEmpty());
    EXPECT_EQ(dir.entries[2].size, 10u);
}

// One damaged file and the problem expected first. A Problem lists its kind, the index of the
// entry, the number found and the number it was held against; UnknownLayout adds a fifth, since
// there the offset is compared with the data start of both layouts.
struct BrokenCase {
    const char* what;
    std::string bytes;
    LayoutOption option;
    Problem first;
};

// A file that is nothing but its entry count.
std::string Count(std::uint32_t n)
{
    std::string bytes(4, '\0');
    EncodeFixed32(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

// Takes the bytes by value, so the shared kVid and kSnd stay intact for the other cases. The four
// bytes at "at" must lie inside the string, as nothing checks it here.
std::string WithField(std::string bytes, std::size_t at, std::uint32_t value)
{
    EncodeFixed32(reinterpret_cast<unsigned char*>(bytes.data()) + at, value);
    return bytes;
}

// Where entry i's offset (and, in SND, its size) lies in the file.
constexpr std::size_t VidOffsetAt(std::size_t i) { return 4 + i * 44 + 40; }
// Behind the 40 bytes of the name come the offset and then the size, 4 bytes each: for entry 2 the
// offset is at 4 + 96 + 40 = 140 and the size at 144, ending at 148 where the data starts.
constexpr std::size_t SndOffsetAt(std::size_t i) { return 4 + i * 48 + 40; }
constexpr std::size_t SndSizeAt(std::size_t i) { return SndOffsetAt(i) + 4; }

// Every case but the bare counts and short strings changes a valid file in one place. Only the
// first problem is compared, since one wrong number can upset later checks too.
TEST(JoinedFileReaderTest, EachBrokenCheckIsFoundWithItsNumbers)
{
    using K = ProblemKind;
    // Some of the sums: four VID entries need 4 + 4 * 44 = 180 bytes of 153; offset 140 lies in
    // the data but before entry 1's 146; size 8 ends entry 2 at 158 + 8 = 166, past 165; size 9
    // ends entry 0 at 148 + 9 = 157, one short of 158. The ull suffix keeps the product for 2^32-1
    // entries from wrapping at 32 bits.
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
        // Must stop the test here: front() on an empty list is undefined.
        ASSERT_FALSE(dir.problems.empty()) << c.what;
        EXPECT_EQ(dir.problems.front(), c.first) << c.what;
        EXPECT_FALSE(dir.Valid()) << c.what;
    }
}

// Two changes give four problems, listed by entry. Size 9 ends entry 0 at 157 instead of 158.
// Offset 170 leaves a gap behind entry 1, which ends at 158, and is itself past the file's 165
// bytes, as is the end of entry 2 at 170 + 7 = 177.
TEST(JoinedFileReaderTest, ReportsEveryProblemNotJustTheFirst)
{
    std::string bytes = WithField(kSnd, SndSizeAt(0), 9);
    bytes = WithField(bytes, SndOffsetAt(2), 170);
    const JoinedDirectory dir = Read(bytes);
    EXPECT_THAT(dir.problems, ElementsAre(Problem{ProblemKind::SizeMismatch, 0, 157, 158},
                                          Problem{ProblemKind::SizeMismatch, 1, 158, 170},
                                          Problem{ProblemKind::OffsetBeyondEnd, 2, 170, 165},
                                          Problem{ProblemKind::SizeBeyondEnd, 2, 177, 165}));
}

TEST(JoinedFileReaderTest, AFileThatShrinksWhileReadIsAnError)
{
    // The file claims more bytes than it yields, as one cut short after it was opened.
    class Shrunk final : public ReadableFile {
    public:
        // The full 153 bytes are claimed, so the checks against the file's size pass and the
        // reader goes on to the directory.
        std::uint64_t Size() const override { return kVid.size(); }
        ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
        {
            // The 50 bytes hold the count and the first entry, but not the whole directory of 136.
            // A read past them comes back short or empty rather than as an error, and the reader
            // has to notice that itself.
            return MemoryFile(std::string_view(kVid).substr(0, 50)).ReadAt(offset, buffer);
        }
    } file;
    auto read = ReadDirectory(file, "f", LayoutOption::Auto);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::DataMissing);
    EXPECT_EQ(read.error().path, "f");
}

// SND fields have a NUL where the extension's dot was. The first NUL becomes a dot if something
// follows it, so "a\0b.c" gives "a.b.c" and "a\0" just "a". Such fields are built with an explicit
// length, since a plain literal would end at the NUL.
TEST(JoinedFileReaderTest, RestoresNames)
{
    struct Case {
        std::string field;
        Layout layout;
        std::string name;
    };
    // Fills the field to its last byte, so no NUL ends the name and the reader must stop at the
    // field's end.
    const std::string forty(40, 'n');
    for (const Case& c : std::vector<Case>{
             {"a.b", Layout::Vid, "a.b"},
             {std::string("track01\0wav", 11), Layout::Snd, "track01.wav"},
             {std::string("\0profile", 8), Layout::Snd, ".profile"},
             {std::string("a\0b.c", 5), Layout::Snd, "a.b.c"},
             {std::string("a\0", 2), Layout::Snd, "a"},
             {forty, Layout::Vid, forty},
             {forty, Layout::Snd, forty},
             {"", Layout::Snd, ""},
         }) {
        // Zeroed first, so that NULs follow the shorter names. The copy does not check the length:
        // a case longer than the field would write past it.
        NameField field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        EXPECT_EQ(RestoreName(field, c.layout), c.name) << c.field;
    }
}

TEST(JoinedFileReaderTest, DecodesTheCodePageAndMarksBytesWithoutACharacter)
{
    const auto decoder = NameDecoder::Open();
    ASSERT_TRUE(decoder);
    const DecodedName cyrillic = decoder->Decode("\xCF\xF0\xE8\xE2\xE5\xF2.txt");
    EXPECT_EQ(cyrillic.text, "Привет.txt");
    EXPECT_TRUE(cyrillic.complete);
    // 0x98 has no character in Windows-1251.
    const DecodedName stray = decoder->Decode("a\x98\xE0");
    // A byte without a character becomes a backslash, "x" and two lowercase hex digits, and
    // decoding goes on with the next byte. The flag "complete" tells such a mark from a name that
    // really contains that text.
    EXPECT_EQ(stray.text, "a\\x98а");
    EXPECT_FALSE(stray.complete);
    // An unknown code page gives a null decoder, so callers have to test the pointer before use.
    EXPECT_EQ(NameDecoder::Open("NO-SUCH-CODEPAGE"), nullptr);

    // Other code pages, and characters of more than one byte cut short or broken.
    struct Case {
        const char* codepage;
        std::string bytes;
        std::string text;
        bool complete;
    };
    // "\xFF" "b" is written in two pieces because a hex escape takes in every hex digit that
    // follows, and "b" is one. A broken sequence is marked byte by byte, as "a\xE2\x82" shows with
    // two marks.
    for (const Case& c : std::vector<Case>{
             {"KOI8-R", "x\x98y", "x≤y", true},
             {"windows-1252", "\x81\x80", "\\x81€", false},
             {"UTF-8", "\xD0\x9F\xF0\x9F\x98\x80", "П😀", true},
             {"UTF-8", "\xFF" "b", "\\xffb", false},
             {"UTF-8", "a\xE2\x82", "a\\xe2\\x82", false},
             // What UTF-8 forbids is no name even where the converter passes it on:
             // past U+10FFFF, a surrogate, an overlong "/".
             {"UTF-8", "a\xF4\x90\x80\x80", "a\\xf4\\x90\\x80\\x80", false},
             {"UTF-8", "\xED\xA0\x80z", "\\xed\\xa0\\x80z", false},
             {"UTF-8", "\xC0\xAF", "\\xc0\\xaf", false},
             // C1 controls are characters of Latin-1; they are shown escaped, not lost.
             {"ISO-8859-1", "\x9B\x85", "\xC2\x9B\xC2\x85", true},
         }) {
        const auto other = NameDecoder::Open(c.codepage);
        ASSERT_TRUE(other) << c.codepage;
        const DecodedName name = other->Decode(c.bytes);
        EXPECT_EQ(name.text, c.text) << c.codepage;
        EXPECT_EQ(name.complete, c.complete) << c.codepage;
    }
}

// Names that can't be used become "entry-" and the index, padded to two digits for these twelve
// entries, with the extension kept. Repeated names get a number before the extension, skipping
// those taken: entry 7 can't be "x (2).txt", which is entry 6's own name, so it becomes "x
// (3).txt" and entry 10 "x (4).txt". The leading dot of ".profile" starts no extension, so its
// number goes at the end.
TEST(ExtractionPlanTest, UnsafeAndRepeatedNamesGetNamesOfTheirOwn)
{
    const std::vector<std::string> names{"..",       "a/b.txt", "",        "\x98.txt", ".",     "x.txt",
                                         "x (2).txt", "x.txt",  ".profile", ".profile", "x.txt", "ok"};
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& name : names)
        inputs.emplace_back(name, "");
    const JoinedDirectory dir = Read(BuildJoined(Layout::Vid, inputs));
    ASSERT_TRUE(dir.Valid());
    const auto decoder = NameDecoder::Open();

    // An empty list of wanted names selects every entry.
    const ExtractPlan plan = PlanExtraction(dir, *decoder, {});
    std::vector<std::string> files;
    for (const auto& target : plan.targets)
        files.push_back(target.fileName);
    EXPECT_THAT(files, ElementsAre("entry-00", "entry-01.txt", "entry-02", "entry-03.txt", "entry-04", "x.txt",
                                   "x (2).txt", "x (3).txt", ".profile", ".profile (2)", "x (4).txt", "ok"));
    using R = ExtractTarget::Reason;
    EXPECT_EQ(plan.targets[1].reason, R::Unsafe);
    EXPECT_EQ(plan.targets[3].storedName, "\\x98.txt");
    EXPECT_EQ(plan.targets[7].reason, R::Duplicate);
    EXPECT_EQ(plan.targets[11].reason, R::AsStored);
    EXPECT_THAT(plan.unmatched, IsEmpty());

    // A wanted name selects each entry that bears it: three for "x.txt" and one for "ok", hence
    // four targets. A name that matches nothing is reported in unmatched.
    const ExtractPlan some = PlanExtraction(dir, *decoder, {"x.txt", "nothing", "ok"});
    ASSERT_EQ(some.targets.size(), 4u);
    // "x (2).txt" is not being extracted, so a repeated "x.txt" may take it.
    EXPECT_EQ(some.targets[1].fileName, "x (2).txt");
    EXPECT_EQ(some.targets[3].fileName, "ok");
    EXPECT_THAT(some.unmatched, ElementsAre("nothing"));
}

TEST(FileNameRulesTest, WindowsKeepsOnlyNamesItReadsAsTheyStand)
{
    // Near misses: a device name counts only as the whole part before the first dot, and COM and
    // LPT only with one digit from 1 to 9. "CONSOLE", "COM10", "LPT0" and "a.con" are therefore
    // ordinary names.
    for (const char* name : {"a.txt", "Привет.txt", ".profile", "a b", "x..y", "CONSOLE", "COM10",
                             "LPT0", "NULL.txt", "con-tents", "a.con"}) {
        EXPECT_TRUE(IsWindowsFileName(name)) << name;
        EXPECT_TRUE(IsSinglePathComponent(name)) << name;
    }
    // Folders and drives, streams, wildcards, names Windows trims, and devices.
    for (const char* name : {"a\\b", "x:y", "C:", "a*", "a?", "\"q\"", "<a>", "a|b", "tab\there", "\x1f", "a.", "a ",
                             "...", "CON", "con.txt", "Nul.tar.gz", "aux", "PRN", "COM1", "lpt9.log", "NUL .txt",
                             "COM\xC2\xB9", "", ".", "..", "a/b", "csi\xC2\x9B", "\xC2\x85nel"}) {
        // "COM\xC2\xB9" ends in a superscript one, which Windows reserves like COM1. The last two
        // names hold C1 control characters, U+009B and U+0085, encoded in UTF-8.
        EXPECT_FALSE(IsWindowsFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "a/b", "/"})
        EXPECT_FALSE(IsSinglePathComponent(name)) << name;
}

TEST(ExtractionPlanTest, NamesWindowsWouldMisreadOrMixUpAreRenamedThereOnly)
{
    // The last two are one Cyrillic word with a capital and a small first letter in Windows-1251,
    // so ignoring case has to reach beyond ASCII.
    const std::vector<std::string> names{"a\\b.txt", "CON", "x:y", "nul.txt", "end.", "fine.txt", "Fine.TXT",
                                         "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEF\xF0\xE8\xE2\xE5\xF2"};
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& name : names)
        inputs.emplace_back(name, "");
    const JoinedDirectory dir = Read(BuildJoined(Layout::Vid, inputs));
    const auto decoder = NameDecoder::Open();
    std::vector<std::string> files;
    // The plan is a temporary, but the loop binds to a data member of it, which keeps the whole
    // plan alive until the loop ends.
    for (const auto& target : PlanExtraction(dir, *decoder, {}).targets)
        files.push_back(target.fileName);
#ifdef _WIN32
    // And names that differ in case alone are the same file there.
    EXPECT_THAT(files, ElementsAre("entry-0.txt", "entry-1", "entry-2", "entry-3.txt", "entry-4", "fine.txt",
                                   "Fine (2).TXT", "Привет", "привет (2)"));
#else
    // Elsewhere they are ordinary names, and a round trip must give them back.
    EXPECT_THAT(files, ElementsAre("a\\b.txt", "CON", "x:y", "nul.txt", "end.", "fine.txt", "Fine.TXT", "Привет",
                                   "привет"));
#endif
}

// Extracts every entry as varnel-cli --overwrite does, into a fake folder "out" that
// already holds "A.TXT".
std::map<std::string, std::string> ExtractAll(const std::string& joined, bool folderIgnoresCase)
{
    const JoinedDirectory dir = Read(joined);
    const auto decoder = NameDecoder::Open();
    // Not const, because NumberCaseTwinsFor may still change the file names in it.
    ExtractPlan plan = PlanExtraction(dir, *decoder, {});
    FakeFileSystem fs;
    fs.foldersIgnoreCase = folderIgnoresCase;
    fs.Add("out/A.TXT", "old");
    auto folder = fs.OpenFolder("out");
    MemoryFile file(joined);
    Extractor extractor(file, "j");
    // Has to come before the first Extract. With overwriting on, a folder that ignores case would
    // otherwise let "A.TXT" replace the "a.txt" just written.
    EXPECT_TRUE(NumberCaseTwinsFor(plan, *folder.value()).ok());
    for (const auto& target : plan.targets)
        EXPECT_TRUE(extractor.Extract(dir.entries[target.index], *folder.value(), target.fileName, true).ok());
    std::map<std::string, std::string> files;
    for (const auto& [path, stored] : fs.files)
        files[path] = stored.bytes;
    return files;
}

// Each entry's data is its own index, so the expected maps show which entry ended up in which
// file.
TEST(ExtractionPlanTest, NamesThatDifferInCaseAloneNeverReplaceEachOther)
{
    // "a (2).txt" is an entry's own name, so "A.TXT" may not be numbered into it.
    const std::string joined = BuildJoined(Layout::Snd, {{"a.txt", "0"},
                                                         {"A.TXT", "1"},
                                                         {"a (2).txt", "2"},
                                                         {"\xCF\xF0\xE8\xE2\xE5\xF2", "3"},
                                                         {"\xCF\xD0\xC8\xC2\xC5\xD2", "4"}});
    using Files = std::map<std::string, std::string>;
    // Where the folder takes them for one file, the later one is numbered, even with
    // --overwrite, instead of replacing the earlier. (The folder kept the old spelling.)
    EXPECT_EQ(ExtractAll(joined, true), (Files{{"out/A.TXT", "0"},
                                               {"out/A (3).TXT", "1"},
                                               {"out/a (2).txt", "2"},
                                               {"out/Привет", "3"},
                                               {"out/ПРИВЕТ (2)", "4"}}));
    // Where it tells them apart, they are kept as they are, and the old "A.TXT" is
    // replaced as asked.
    if (!FileNamesIgnoreCase()) {
        // Where the system itself ignores case, the plan has already numbered such names before
        // the folder is asked, as the Windows list in the test above shows, so this outcome can't
        // be had there.
        EXPECT_EQ(ExtractAll(joined, false), (Files{{"out/a.txt", "0"},
                                                    {"out/A.TXT", "1"},
                                                    {"out/a (2).txt", "2"},
                                                    {"out/Привет", "3"},
                                                    {"out/ПРИВЕТ", "4"}}));
    }
}

TEST(ExtractorTest, CopiesInBlocksAndLeavesNothingWhenTheFileEndsEarly)
{
    // One byte more than a block of 65536, so the copy needs a second round and the log must show
    // both writes before the commit.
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
    // Drops the last byte of "c", while dir still says that the entry has three.
    MemoryFile cut(std::string_view(joined).substr(0, joined.size() - 1));
    Extractor shortExtractor(cut, "j");
    const Status status = shortExtractor.Extract(dir.entries[1], *folder.value(), "c", false);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::DataMissing);
    // Asked with contains(), since fs.files["out/c"] would itself add the entry.
    EXPECT_FALSE(fs.files.contains("out/c"));
    // No write is logged: the short read is noticed before the two bytes left are passed on.
    EXPECT_THAT(fs.log, ElementsAre("discard out/c"));
}

}  // namespace
}  // namespace varnel::test
