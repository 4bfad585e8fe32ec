// The cases of the file layers' contract (see FileSystemContract.h).

#include "FileSystemContract.h"

#include <gmock/gmock.h>

#include <span>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs a file layer through creating, writing, committing, discarding, reading and refusing, and
// judges what is left in the folder. The layer under test does the work, while the setup's Put,
// Get and Names prepare and inspect the folder from outside it. The fixture builds a new setup for
// each test, so exact lists of names can be expected. New files go through creation, Write, then
// Commit or Discard, and much of the checking sits between those steps, because a name must keep
// its old state until the commit.
std::span<const std::byte> Bytes(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A file created and written in the setup's folder, not yet committed.
std::unique_ptr<OutputFile> Written(Folder& folder, const std::string& name, Placing placing, const std::string& bytes)
{
    auto created = folder.MakeFile(name, placing);
    // The ASSERT_ macros return without a value, so they cannot be used in a function that returns
    // one. A failed creation is recorded here and passed on as null, which callers can test for.
    EXPECT_TRUE(created.ok()) << name;
    if (!created.ok())
        return nullptr;
    EXPECT_TRUE(created.value()->Write(Bytes(bytes)).ok());
    return std::move(created.value());
}

TEST_P(FileSystemContract, AFolderFileTakesItsNameOnlyOnCommit)
{
    auto folder = setup->Files().OpenFolder(setup->Folder());
    ASSERT_TRUE(folder.ok());
    for (Placing placing : {Placing::NeverReplace, Placing::Replace, Placing::ReplaceKeepingAttributes}) {
        // The name carries the placing's numeric value, which keeps the three files apart. The
        // closing list, new-0 to new-2, therefore also depends on the enumerators having the
        // values 0, 1 and 2.
        const std::string name = "new-" + std::to_string(static_cast<int>(placing));
        auto file = Written(*folder.value(), name, placing, "bytes of " + name);
        ASSERT_TRUE(file);
        EXPECT_FALSE(folder.value()->Contains(name).value()) << "there before its commit";
        ASSERT_TRUE(file->Commit().ok()) << name;
        EXPECT_EQ(setup->Get(name), "bytes of " + name);
        EXPECT_TRUE(folder.value()->Contains(name).value());
        EXPECT_FALSE(file->WroteInPlace());
    }
    EXPECT_THAT(setup->Names(), ElementsAre("new-0", "new-1", "new-2"));
}

TEST_P(FileSystemContract, ATakenNameIsReplacedOnlyWhereThePlacingSaysSo)
{
    struct Case {
        Placing placing;
        bool takenMeanwhile;  // else taken before the file was created
        bool replaces;
    };
    auto folder = setup->Files().OpenFolder(setup->Folder());
    ASSERT_TRUE(folder.ok());
    // Creation has to succeed in all six cases, even for NeverReplace with the name already
    // standing. The refusal comes from Commit, as TargetExists with the full path of the name.
    for (const Case& c : {Case{Placing::NeverReplace, false, false}, Case{Placing::NeverReplace, true, false},
                          Case{Placing::Replace, false, true}, Case{Placing::Replace, true, true},
                          Case{Placing::ReplaceKeepingAttributes, false, true},
                          Case{Placing::ReplaceKeepingAttributes, true, true}}) {
        const std::string label = std::to_string(static_cast<int>(c.placing)) + (c.takenMeanwhile ? " meanwhile" : "");
        if (!c.takenMeanwhile)
            setup->Put("name", "old");
        auto file = Written(*folder.value(), "name", c.placing, "new");
        ASSERT_TRUE(file) << label;
        if (c.takenMeanwhile)
            setup->Put("name", "old");
        const Status committed = file->Commit();
        if (c.replaces) {
            EXPECT_TRUE(committed.ok()) << label;
            // "old" is put back in every round before the commit, so a "new" left by the round
            // before cannot pass for this round's result.
            EXPECT_EQ(setup->Get("name"), "new") << label;
        } else {
            ASSERT_FALSE(committed.ok()) << label;
            EXPECT_EQ(committed.error().kind, ErrorKind::TargetExists) << label;
            EXPECT_EQ(committed.error().path, setup->PathOf("name")) << label;
            EXPECT_EQ(setup->Get("name"), "old") << label;
        }
        // Checked on both sides of the reset: Commit itself, successful or refused, must leave no
        // temporary file behind, and destroying the object afterwards must not take away the file
        // that holds the name.
        EXPECT_THAT(setup->Names(), ElementsAre("name")) << label;
        file.reset();
        EXPECT_THAT(setup->Names(), ElementsAre("name")) << label;
    }
}

TEST_P(FileSystemContract, AFileNeverCommittedLeavesNothing)
{
    auto folder = setup->Files().OpenFolder(setup->Folder());
    ASSERT_TRUE(folder.ok());
    setup->Put("kept", "old");
    for (Placing placing : {Placing::NeverReplace, Placing::Replace, Placing::ReplaceKeepingAttributes}) {
        // An explicit Discard and plain destruction without a Commit must both clean up. The third
        // file aims at a taken name, where giving up must also leave the old bytes alone.
        Written(*folder.value(), "dropped", placing, "x")->Discard();
        Written(*folder.value(), "abandoned", placing, "x").reset();
        Written(*folder.value(), "kept", placing, "new")->Discard();
    }
    EXPECT_THAT(setup->Names(), ElementsAre("kept"));
    EXPECT_EQ(setup->Get("kept"), "old");
}

TEST_P(FileSystemContract, NamesThatAreNoSingleComponentAreRefused)
{
    auto folder = setup->Files().OpenFolder(setup->Folder());
    ASSERT_TRUE(folder.ok());
    // The explicit length keeps the embedded NUL. Built from the pointer alone, the string would
    // end at "a", which is a valid name.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
        auto created = folder.value()->MakeFile(name, Placing::Replace);
        ASSERT_FALSE(created.ok()) << name;
        EXPECT_EQ(created.error().code, setup->InvalidNameCode()) << name;
    }
    EXPECT_THAT(setup->Names(), IsEmpty());
}

TEST_P(FileSystemContract, FolderContainsWhatStandsThere)
{
    setup->Put("file", "x");
    auto folder = setup->Files().OpenFolder(setup->Folder());
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder.value()->Contains("file").value());
    // A missing name is a successful answer of false, not an error, so value() can be taken here.
    EXPECT_FALSE(folder.value()->Contains("missing").value());
}

TEST_P(FileSystemContract, AnOutputReplacesTheOldFileOnlyOnCommit)
{
    FileSystem& files = setup->Files();
    const std::string path = setup->PathOf("out");
    setup->Put("out", "old");
    auto dropped = files.CreateOutput(path);
    ASSERT_TRUE(dropped.ok());
    // Target identifies the file that already stood at the path when the output was created. For
    // the path "new" below, nothing stands there and it is empty.
    EXPECT_EQ(dropped.value()->Target(), files.Identify(path));
    ASSERT_TRUE(dropped.value()->Write(Bytes("dropped")).ok());
    dropped.value()->Discard();
    EXPECT_EQ(setup->Get("out"), "old");

    auto kept = files.CreateOutput(path);
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(kept.value()->Write(Bytes("new")).ok());
    EXPECT_EQ(setup->Get("out"), "old");
    ASSERT_TRUE(kept.value()->Commit().ok());
    EXPECT_EQ(setup->Get("out"), "new");
    EXPECT_FALSE(kept.value()->WroteInPlace());
    EXPECT_THAT(setup->Names(), ElementsAre("out"));

    // Nothing is written to this output, and its commit must still produce a file, with zero
    // bytes.
    auto created = files.CreateOutput(setup->PathOf("new"));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value()->Target(), std::nullopt);
    ASSERT_TRUE(created.value()->Commit().ok());
    EXPECT_EQ(setup->Get("new"), "");
}

TEST_P(FileSystemContract, AFileReadBackGivesItsBytesAtAnyOffset)
{
    setup->Put("file", "0123456789");
    auto opened = setup->Files().OpenReadable(setup->PathOf("file"));
    ASSERT_TRUE(opened.ok());
    ReadableFile& file = *opened.value();
    EXPECT_EQ(file.Size(), 10u);
    struct Case {
        std::uint64_t offset;
        std::size_t asked;
        std::string expected;
    };
    // Reads are cut at the end of the ten bytes: asking for 5 at offset 8 gives the 2 that remain,
    // "89". Starting at the end (10) or beyond it (100) succeeds with a count of 0.
    for (const Case& c : {Case{0, 10, "0123456789"}, Case{7, 2, "78"}, Case{8, 5, "89"}, Case{10, 3, ""},
                          Case{100, 3, ""}}) {
        std::string buffer(c.asked, '\0');
        auto read = file.ReadAt(c.offset, std::as_writable_bytes(std::span(buffer.data(), buffer.size())));
        ASSERT_TRUE(read.ok()) << c.offset;
        // Only the count returned says how much of the buffer is file content; after a short read
        // the rest still holds the zeros it was filled with.
        EXPECT_EQ(buffer.substr(0, read.value()), c.expected) << c.offset;
    }

    auto missing = setup->Files().OpenReadable(setup->PathOf("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, IoCode::FileNotFound);
    EXPECT_EQ(missing.error().path, setup->PathOf("missing"));
}

}  // namespace
}  // namespace varnel::test
