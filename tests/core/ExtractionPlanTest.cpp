// Which file each entry becomes when extracted: unsafe, repeated and case-twin names
// get names of their own.

#include "varnel/CodePage.h"
#include "varnel/Extraction.h"
#include "FakeFileSystem.h"
#include "varnel/FileNameRules.h"
#include "JoinedFileBuilder.h"
#include "varnel/JoinedFileReader.h"
#include "MemoryFile.h"
#include "ReadJoined.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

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

    const ExtractPlan some = PlanExtraction(dir, *decoder, {"x.txt", "nothing", "ok"});
    ASSERT_EQ(some.targets.size(), 4u);
    // "x (2).txt" is not being extracted, so a repeated "x.txt" may take it.
    EXPECT_EQ(some.targets[1].fileName, "x (2).txt");
    EXPECT_EQ(some.targets[3].fileName, "ok");
    EXPECT_THAT(some.unmatched, ElementsAre("nothing"));
}

TEST(ExtractionPlanTest, NamesWindowsWouldMisreadOrMixUpAreRenamedThereOnly)
{
    const std::vector<std::string> names{"a\\b.txt", "CON", "x:y", "nul.txt", "end.", "fine.txt", "Fine.TXT",
                                         "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEF\xF0\xE8\xE2\xE5\xF2"};
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& name : names)
        inputs.emplace_back(name, "");
    const JoinedDirectory dir = Read(BuildJoined(Layout::Vid, inputs));
    const auto decoder = NameDecoder::Open();
    std::vector<std::string> files;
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
    ExtractPlan plan = PlanExtraction(dir, *decoder, {});
    FakeFileSystem fs;
    fs.foldersIgnoreCase = folderIgnoresCase;
    fs.Add("out/A.TXT", "old");
    auto folder = fs.OpenFolder("out");
    MemoryFile file(joined);
    Extractor extractor(file, "j");
    EXPECT_TRUE(NumberCaseTwinsFor(plan, *folder.value()).ok());
    for (const auto& target : plan.targets)
        EXPECT_TRUE(extractor.Extract(dir.entries[target.index], *folder.value(), target.fileName, true).ok());
    std::map<std::string, std::string> files;
    for (const auto& [path, stored] : fs.files)
        files[path] = stored.bytes;
    return files;
}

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
    if (!PlatformNameRules().ignoreCase) {
        EXPECT_EQ(ExtractAll(joined, false), (Files{{"out/a.txt", "0"},
                                                    {"out/A.TXT", "1"},
                                                    {"out/a (2).txt", "2"},
                                                    {"out/Привет", "3"},
                                                    {"out/ПРИВЕТ", "4"}}));
    }
}

}  // namespace
}  // namespace varnel::test
