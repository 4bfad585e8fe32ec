// The whole extraction as one call: every target checked before anything is written,
// renames reported, and the file-name rules handed in as a value, so that the rules of
// either system can be tried on any.

#include "varnel/CodePage.h"
#include "varnel/Extraction.h"
#include "FakeFileSystem.h"
#include "varnel/FileNameRules.h"
#include "JoinedFileBuilder.h"
#include "varnel/JoinedFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace varnel::test {
namespace {

using testing::ElementsAre;

struct Seen final : ExtractObserver {
    void Started(std::size_t count) override { started = count; }
    void Renamed(const ExtractTarget& target) override
    {
        renamed.push_back(target.fileName);
        events.push_back("renamed " + target.fileName);
    }
    void Extracted(const ExtractTarget& target, std::uint64_t size) override
    {
        extracted.push_back(target.fileName + ":" + std::to_string(size));
        events.push_back("extracted " + target.fileName);
    }
    void Copying(std::uint64_t bytes) override { copying += bytes; }
    bool Cancelled() override { return cancelAfterBytes && copying >= *cancelAfterBytes; }
    std::optional<std::size_t> started;
    std::uint64_t copying = 0;
    std::optional<std::uint64_t> cancelAfterBytes;
    std::vector<std::string> renamed;
    std::vector<std::string> extracted;
    std::vector<std::string> events;
};

// A joined file "out/j" on a fake file system, ready to extract from.
struct Fixture {
    explicit Fixture(const std::vector<std::pair<std::string, std::string>>& inputs)
    {
        fs.Add("out/j", BuildJoined(Layout::Vid, inputs));
        file = std::move(fs.OpenReadable("out/j").value());
        directory = ReadDirectory(*file, "out/j", LayoutOption::Auto).value();
    }

    ErrorOr<std::vector<std::string>> Extract(ExtractRequest request)
    {
        return ExtractEntries(fs, ExtractSource{*file, "out/j", directory, *decoder}, request, seen);
    }

    FakeFileSystem fs;
    std::unique_ptr<ReadableFile> file;
    JoinedDirectory directory;
    std::unique_ptr<NameDecoder> decoder = NameDecoder::Open();
    Seen seen;
};

std::map<std::string, std::string> Contents(const FakeFileSystem& fs)
{
    std::map<std::string, std::string> files;
    for (const auto& [path, stored] : fs.files)
        files[path] = stored.bytes;
    return files;
}

TEST(ExtractEntriesTest, WritesEveryEntryAndTellsTheObserver)
{
    Fixture f({{"a", "1"}, {"../b", "22"}, {"a", "333"}});
    auto done = f.Extract(ExtractRequest{"out", {"a", "../b", "zz"}});
    ASSERT_TRUE(done.ok());
    EXPECT_THAT(done.value(), ElementsAre("zz"));
    EXPECT_EQ(f.seen.started, 3u);
    EXPECT_THAT(f.seen.renamed, ElementsAre("entry-1", "a (2)"));
    EXPECT_THAT(f.seen.extracted, ElementsAre("a:1", "entry-1:2", "a (2):3"));
    EXPECT_EQ(Contents(f.fs)["out/a (2)"], "333");
}

// Whatever stands in the way, the refusal comes before the first file is written.
TEST(ExtractEntriesTest, ChecksEveryTargetBeforeWritingAny)
{
    struct Case {
        const char* what;
        std::string standing;  // a file, or a folder when it ends in "/x"
        bool overwrite;
        ErrorKind kind;
        std::string name;  // the target refused, in "out"
    };
    const std::vector<Case> cases{
        {"a name taken", "out/c", false, ErrorKind::TargetExists, "c"},
        {"a folder in the way", "out/c/x", true, ErrorKind::FolderInTheWay, "c"},
        {"a folder in the way, not replaced either", "out/c/x", false, ErrorKind::TargetExists, "c"},
        {"the joined file itself", "", true, ErrorKind::TargetIsSource, "j"},
    };
    for (const auto& c : cases) {
        Fixture f({{"a", "1"}, {"c", "2"}, {"j", "3"}});
        if (!c.standing.empty())
            f.fs.Add(c.standing, "old");
        const auto before = Contents(f.fs);
        ExtractRequest request;
        request.folder = "out";
        request.overwrite = c.overwrite;
        auto done = f.Extract(request);
        ASSERT_FALSE(done.ok()) << c.what;
        EXPECT_EQ(done.error().kind, c.kind) << c.what;
        EXPECT_EQ(done.error().path, PathInFolder("out", c.name)) << c.what;
        EXPECT_EQ(Contents(f.fs), before) << c.what;
        EXPECT_FALSE(f.seen.started) << c.what;
    }
}

// Small entries go to the folder together, yet the observer hears of a renamed entry
// just before it is written, and of each entry written once, in order; an entry that
// fails stops the run with nothing written after it.
TEST(ExtractEntriesTest, TellsOfEachEntryInTurnAndStopsAtTheFirstFailure)
{
    Fixture f({{"a", "111"}, {"../b", "2"}, {"c", "33"}, {"a", "4"}, {"e", "55555"}, {"f", "6"}});
    f.fs.failWriteAfter = 4;
    auto done = f.Extract(ExtractRequest{"out", {}});
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code, IoCode::DiskFull);
    EXPECT_EQ(done.error().path, "out/e");
    EXPECT_THAT(f.seen.events, ElementsAre("extracted a", "renamed entry-1", "extracted entry-1", "extracted c",
                                           "renamed a (2)", "extracted a (2)"));
    auto files = Contents(f.fs);
    files.erase("out/j");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"out/a", "111"}, {"out/entry-1", "2"}, {"out/c", "33"},
                                                         {"out/a (2)", "4"}}));
}

// Windows' rules hold wherever they are asked for: names it would misread become
// entry-NNNN, and names that differ in case alone are numbered.
TEST(ExtractEntriesTest, EitherSystemsRulesApplyOnAnySystem)
{
    Fixture f({{"CON", "1"}, {"a:b", "2"}, {"Fine.txt", "3"}, {"fine.TXT", "4"}});
    ExtractRequest request;
    request.folder = "out";
    request.rules = NameRules{true, true};
    ASSERT_TRUE(f.Extract(request).ok());
    EXPECT_THAT(f.seen.extracted, ElementsAre("entry-0:1", "entry-1:1", "Fine.txt:1", "fine (2).TXT:1"));

    Fixture g({{"CON", "1"}, {"a:b", "2"}, {"Fine.txt", "3"}, {"fine.TXT", "4"}});
    request.rules = NameRules{false, false};
    ASSERT_TRUE(g.Extract(request).ok());
    EXPECT_THAT(g.seen.extracted, ElementsAre("CON:1", "a:b:1", "Fine.txt:1", "fine.TXT:1"));
}

// A cancel stops inside a large entry: the files written before stay, and the one being
// written leaves nothing under its name.
TEST(ExtractEntriesTest, CancelInsideALargeEntryKeepsTheFilesBeforeItAndNoPartOfIt)
{
    Fixture f({{"a", "1"}, {"big", std::string(3 * 65536, 'b')}, {"c", "3"}});
    f.seen.cancelAfterBytes = 65536;
    ExtractRequest request;
    request.folder = "out";
    auto done = f.Extract(request);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(f.seen.copying, 65536u);
    auto files = Contents(f.fs);
    files.erase("out/j");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"out/a", "1"}}));
}

}  // namespace
}  // namespace varnel::test
