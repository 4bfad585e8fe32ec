// The viewer's document against the in-memory file system: every edit as a round trip
// through a save, checked byte for byte against the joined file it must give, and the
// ways a save or an open may fail.

#include "Document.h"
#include "ui/view/CancelAt.h"

#include "FakeFileSystem.h"
#include "JoinedFileBuilder.h"
#include "varnel/FileNameRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace varnel::view {
namespace {

using test::BuildJoined;
using test::BuildJoinedFields;
using test::FakeFileSystem;
using testing::ElementsAre;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds a joined file in memory, opens it through Opened, edits the document by entry identity
// and compares the resulting files with ones built directly from the expected entries. The file
// system and the document live together in Opened, so a test can change the stored files behind
// the document's back and then see how a save reacts. Identities are taken from positions before
// an edit, because an edit can shift positions while the identity stays with its entry. The three
// contents here differ in length (3, 5 and 1 bytes), so a wrong offset or order shows in the
// bytes.
const Entries kStart{{"one.wav", "111"}, {"two.wav", "22222"}, {"three.wav", "3"}};

using test::CancelAt;

// The document keeps working on fs after the open, since Save is given no file system of its own.
// Declaring fs before doc makes it outlive the document.
struct Opened {
    // The replacement files are sized against the 5 bytes of two.wav: small has 2, equal has 5 and
    // larger has 10. The layout is not passed to the open, so the last check also proves that it
    // was recognised from the bytes.
    Opened(Layout layout, const std::string& joined)
    {
        fs.Add("j", joined);
        fs.Add("small", "xy");
        fs.Add("equal", "abcde");
        fs.Add("larger", "0123456789");
        fs.Add("dir/new.txt", "NEW");
        OpenResult result = Document::Open("j", {}, NoProgress(), fs);
        EXPECT_TRUE(result.document) << (result.error ? result.error->path : "a problem");
        doc = std::move(result.document);
        EXPECT_EQ(doc->GetLayout(), layout);
    }
    EntryId Id(std::size_t position) const { return doc->At(position).id; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < doc->Count(); ++i)
            names.push_back(doc->At(i).name);
        return names;
    }

    FakeFileSystem fs;
    std::unique_ptr<Document> doc;
};

// The edit runs on a freshly opened kStart, and expected lists the names and contents in file
// order after the save.
struct EditCase {
    const char* name;
    std::function<void(Opened&)> edit;
    Entries expected;
};

class EditRoundTripTest : public testing::TestWithParam<std::tuple<EditCase, Layout>> {};

TEST_P(EditRoundTripTest, SaveGivesExactlyTheEditedFile)
{
    const auto& [c, layout] = GetParam();
    Opened f(layout, BuildJoined(layout, kStart));
    // A fatal check inside the edit leaves only the lambda; the test itself goes on to the checks
    // below.
    c.edit(f);
    EXPECT_TRUE(f.doc->Modified());
    // Taken after the edit and before the save, so that added entries are included and the save
    // alone can be blamed for a changed identity.
    const std::vector<EntryId> ids = [&] {
        std::vector<EntryId> all;
        for (std::size_t i = 0; i < f.doc->Count(); ++i)
            all.push_back(f.Id(i));
        return all;
    }();
    const Status saved = f.doc->Save();
    ASSERT_TRUE(saved.ok()) << saved.error().path;
    EXPECT_EQ(f.fs.files["j"].bytes, BuildJoined(layout, c.expected));
    // The document is the saved file now, its entries in place with their identities.
    EXPECT_FALSE(f.doc->Modified());
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.expected)
        names.push_back(name);
    EXPECT_EQ(f.Names(), names);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(f.Id(i), ids[i]);
    // The verdict must describe the file just written, not the one first opened.
    EXPECT_EQ(f.doc->GetVerdict().fileSize, f.fs.files["j"].bytes.size());
}

// Exactly as long as the name field, so the stored name has no ending zero.
const std::string k40(40, 'n');

// An added entry is named by the last part of its path, so dir/new.txt becomes new.txt. It goes
// behind the entry given, or to the end when none is given. A rename or a move leaves the contents
// with their entry.
std::vector<EditCase> EditCases()
{
    // Position 1 is two.wav, the middle entry, so a change of its size must shift the offset of
    // three.wav but not that of one.wav.
    const auto replace = [](const char* file) {
        return [file](Opened& f) { ASSERT_TRUE(f.doc->Replace(f.Id(1), file).ok()); };
    };
    const auto remove = [](std::size_t position) {
        return [position](Opened& f) {
            // The span only points at the identity, so it needs a named variable that lives until
            // the call returns.
            const EntryId id = f.Id(position);
            f.doc->Remove(std::span(&id, 1));
        };
    };
    return {
        {"ReplaceSmaller", replace("small"), {{"one.wav", "111"}, {"two.wav", "xy"}, {"three.wav", "3"}}},
        {"ReplaceEqual", replace("equal"), {{"one.wav", "111"}, {"two.wav", "abcde"}, {"three.wav", "3"}}},
        {"ReplaceLarger", replace("larger"), {{"one.wav", "111"}, {"two.wav", "0123456789"}, {"three.wav", "3"}}},
        {"RenameTo40Bytes",
         [](Opened& f) { ASSERT_EQ(f.doc->Rename(f.Id(0), k40).refusal, NameRefusal::None); },
         {{k40, "111"}, {"two.wav", "22222"}, {"three.wav", "3"}}},
        {"RemoveFirst", remove(0), {{"two.wav", "22222"}, {"three.wav", "3"}}},
        {"RemoveMiddle", remove(1), {{"one.wav", "111"}, {"three.wav", "3"}}},
        {"RemoveLast", remove(2), {{"one.wav", "111"}, {"two.wav", "22222"}}},
        {"AddAfterFirst",
         [](Opened& f) { ASSERT_TRUE(f.doc->Add({"dir/new.txt"}, f.Id(0)).ok()); },
         {{"one.wav", "111"}, {"new.txt", "NEW"}, {"two.wav", "22222"}, {"three.wav", "3"}}},
        {"AddAtTheEnd",
         [](Opened& f) { ASSERT_TRUE(f.doc->Add({"dir/new.txt", "small"}, std::nullopt).ok()); },
         {{"one.wav", "111"}, {"two.wav", "22222"}, {"three.wav", "3"}, {"new.txt", "NEW"}, {"small", "xy"}}},
        {"MoveUp",
         [](Opened& f) {
             const EntryId id = f.Id(2);
             ASSERT_TRUE(f.doc->MoveUp(std::span(&id, 1)));
         },
         {{"one.wav", "111"}, {"three.wav", "3"}, {"two.wav", "22222"}}},
        {"MoveDown",
         [](Opened& f) {
             const EntryId id = f.Id(0);
             ASSERT_TRUE(f.doc->MoveDown(std::span(&id, 1)));
         },
         {{"two.wav", "22222"}, {"one.wav", "111"}, {"three.wav", "3"}}},
    };
}

// Each of the 11 edits runs in both layouts, which gives 22 tests.
INSTANTIATE_TEST_SUITE_P(Edits, EditRoundTripTest, testing::Combine(testing::ValuesIn(EditCases()),
                                                                    testing::Values(Layout::Vid, Layout::Snd)),
                         [](const auto& param) {
                             // The layout is part of the name because test names must be unique
                             // within the suite: ReplaceSmaller becomes ReplaceSmallerSnd and
                             // ReplaceSmallerVid.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Layout::Snd ? "Snd" : "Vid");
                         });

// Fields another program filled: bytes behind the zero that ends the name, a name of 40
// bytes with no zero, a byte the code page has no character for. A save with no edits,
// and a save as, give them back as they were, and so does a save that changes another entry.
TEST(DocumentSaveTest, UnchangedEntriesKeepTheirFieldsByteForByte)
{
    // The length 10 is given because a string made from the literal alone would end at the zero
    // and hold just abc, losing the bytes this test is about.
    const Entries fields{{std::string("abc\0junk\x07z", 10), "1"}, {k40, "22"}, {"\x98x", "333"}};
    for (const Layout layout : {Layout::Vid, Layout::Snd}) {
        const std::string original = BuildJoinedFields(layout, fields);
        Opened f(layout, original);
        ASSERT_TRUE(f.doc->Save().ok());
        EXPECT_EQ(f.fs.files["j"].bytes, original);
        ASSERT_TRUE(f.doc->SaveAs("copy").ok());
        EXPECT_EQ(f.fs.files["copy"].bytes, original);
        // The save as moves the document to the new path, so the next plain save goes to copy and
        // no longer to j.
        EXPECT_EQ(f.doc->Path(), "copy");

        ASSERT_TRUE(f.doc->Replace(f.Id(1), "small").ok());
        ASSERT_TRUE(f.doc->Save().ok());
        // Replacing the content must not touch the name field of its own entry either: the 40
        // bytes of k40 stay, while the content shrinks to xy.
        EXPECT_EQ(f.fs.files["copy"].bytes, BuildJoinedFields(layout, {fields[0], {k40, "xy"}, fields[2]}));
    }
}

TEST(DocumentSaveTest, CancelledOrFailingPartWayLeavesTheFileAndTheEdits)
{
    const std::string original = BuildJoined(Layout::Vid, kStart);
    // One pass stops through the progress, the other through a write error; both must end in the
    // same state and differ only in the kind of error.
    for (const bool cancel : {true, false}) {
        Opened f(Layout::Vid, original);
        ASSERT_TRUE(f.doc->Replace(f.Id(1), "larger").ok());
        // Asked after each input scanned (3), then after the first entry's write.
        CancelAt progress(5);
        if (!cancel)
            f.fs.failWriteAfter = 140;
        const Status saved = f.doc->Save(cancel ? progress : NoProgress());
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().kind, cancel ? ErrorKind::Cancelled : ErrorKind::Io);
        EXPECT_EQ(f.fs.files["j"].bytes, original);
        EXPECT_TRUE(f.doc->Modified());
        // The pending replacement still stands with its 10 bytes, so the save can be tried again.
        EXPECT_EQ(f.doc->At(1).size, 10u);
    }
}

TEST(DocumentSaveTest, AFileAnotherProgramChangedIsNotSavedOverButSaveAsWorks)
{
    const std::string original = BuildJoined(Layout::Vid, kStart);
    // Rewritten in place at the same size: only its change times tell. Replaced by
    // another file: its identity tells. Removed.
    const std::vector<std::function<void(FakeFileSystem&)>> changes{
        [](FakeFileSystem& fs) {
            // The bytes are changed directly in the map, so the test has to move the modification
            // time itself.
            fs.files["j"].bytes.back() = '9';
            ++fs.files["j"].times.modified;
        },
        [&](FakeFileSystem& fs) { fs.Add("j", original); },
        [](FakeFileSystem& fs) { fs.files.erase("j"); },
    };
    for (const auto& change : changes) {
        Opened f(Layout::Vid, original);
        // An edit made before the change, so that the last check can show it survived the refused
        // save.
        f.doc->Remove(std::vector<EntryId>{f.Id(0)});
        change(f.fs);
        // Copied after the change, because a refused save must preserve what the other program
        // left, not what was first opened.
        const auto before = f.fs.files;
        const Status saved = f.doc->Save();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().kind, ErrorKind::SourceChanged);
        EXPECT_EQ(f.fs.files.size(), before.size());
        // The guard matters for the removed file: indexing the map with j would create an empty
        // entry instead of finding none.
        if (f.fs.files.contains("j")) {
            EXPECT_EQ(f.fs.files["j"].bytes, before.at("j").bytes);
        }
        EXPECT_TRUE(f.doc->Modified());
    }
    Opened f(Layout::Vid, original);
    ++f.fs.files["j"].times.modified;
    // The same change of time that stops a plain save does not stop this one, which writes to
    // another path and leaves j alone.
    ASSERT_TRUE(f.doc->SaveAs("other").ok());
    EXPECT_EQ(f.fs.files["other"].bytes, original);
}

TEST(DocumentSaveTest, NoEntriesLeftIsRefused)
{
    Opened f(Layout::Snd, BuildJoined(Layout::Snd, kStart));
    // The three identities are collected before the call, while the positions still hold.
    f.doc->Remove(std::vector<EntryId>{f.Id(0), f.Id(1), f.Id(2)});
    const Status saved = f.doc->Save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, ErrorKind::NoEntries);
    EXPECT_EQ(f.fs.files["j"].bytes, BuildJoined(Layout::Snd, kStart));
}

TEST(DocumentOpenTest, WhatTheReaderRefusesIsNotOpened)
{
    FakeFileSystem fs;
    fs.Add("short", "ab");
    // One entry at byte 60: neither VID's 48 nor SND's 52.
    std::string neither = BuildJoined(Layout::Vid, {{"a", "1"}});
    // The offset follows the 4-byte count and the 40-byte name, so its low byte is at 44; writing
    // 60 there turns 48 into 60. The file is then stretched to 61 bytes so that the offset still
    // points at a byte inside it.
    neither[4 + 40] = 60;
    neither.resize(61, 'x');
    fs.Add("neither", neither);

    // An open has several separate outcomes: error for a failed or cancelled read, problem for
    // contents the reader refuses, and flags for an undecided layout or an unknown code page. The
    // document is null in the cases checked here.
    const OpenResult missing = Document::Open("missing", {}, NoProgress(), fs);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, IoCode::FileNotFound);
    EXPECT_FALSE(missing.document);

    const OpenResult tooShort = Document::Open("short", {}, NoProgress(), fs);
    ASSERT_TRUE(tooShort.problem);
    EXPECT_EQ(tooShort.problem->kind, ProblemKind::TooShort);
    // Two bytes cannot even hold the count, so choosing a layout would not help and is not asked
    // for.
    EXPECT_FALSE(tooShort.chooseLayout);
    EXPECT_FALSE(tooShort.document);

    const OpenResult undecided = Document::Open("neither", {}, NoProgress(), fs);
    EXPECT_TRUE(undecided.chooseLayout);
    EXPECT_FALSE(undecided.document);
    // With VID chosen the question is settled: a single entry must start at 48, so 60 is now
    // reported as a problem in place of another request to choose.
    const OpenResult chosen = Document::Open("neither", {LayoutOption::Vid, "windows-1251"}, NoProgress(), fs);
    ASSERT_TRUE(chosen.problem);
    EXPECT_EQ(chosen.problem->kind, ProblemKind::FirstOffset);
    EXPECT_FALSE(chosen.chooseLayout);

    fs.Add("j", BuildJoined(Layout::Vid, kStart));
    const OpenResult unknown = Document::Open("j", {LayoutOption::Auto, "no-such-codepage"}, NoProgress(), fs);
    EXPECT_TRUE(unknown.codepageUnknown);
    EXPECT_FALSE(unknown.document);

    // Cancels at the first question, so an otherwise valid file must still give no document.
    CancelAt cancel(1);
    const OpenResult cancelled = Document::Open("j", {}, cancel, fs);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->kind, ErrorKind::Cancelled);
    EXPECT_FALSE(cancelled.document);
}

TEST(DocumentOpenTest, EntriesAreNumberedNamedSizedAndPlacedAsListShowsThem)
{
    // "Звук.wav" in windows-1251, SND: the name comes back with its extension.
    Opened f(Layout::Snd, BuildJoined(Layout::Snd, {{"\xC7\xE2\xF3\xEA.wav", "12"}, {"b", "345"}}));
    ASSERT_EQ(f.doc->Count(), 2u);
    EXPECT_THAT(f.Names(), ElementsAre("Звук.wav", "b"));
    EXPECT_EQ(f.doc->At(1).size, 3u);
    // The first content starts right behind the table, at 4 + 2 * 48 = 100, and the second 2 bytes
    // later, at 102.
    EXPECT_EQ(f.doc->OffsetAt(0), 4u + 2 * 48);
    EXPECT_EQ(f.doc->OffsetAt(1), 4u + 2 * 48 + 2);
    EXPECT_EQ(f.doc->GetVerdict().count, 2u);
    // Read in another code page, the same bytes give other names, and the fields stay.
    ASSERT_TRUE(f.doc->SetCodepage("koi8-r").ok());
    EXPECT_NE(f.doc->At(0).name, "Звук.wav");
    EXPECT_FALSE(f.doc->Modified());
}

// The byte count is expected only when the name is too long; an accepted name or another refusal
// gives 0.
struct RenameCase {
    const char* name;
    std::string newName;
    NameRefusal refusal;
    std::size_t encodedBytes = 0;
};

TEST(DocumentRenameTest, NamesTheCodePageCannotHoldAreRefusedNeverCut)
{
    const std::vector<RenameCase> cases{
        {"Empty", "", NameRefusal::Empty},
        {"NoFormInTheCodePage", "名.wav", NameRefusal::NoForm},
        {"ZeroByte", std::string("a\0b", 3), NameRefusal::NoForm},
        {"41Bytes", std::string(41, 'x'), NameRefusal::TooLong, 41},
        // 40 Cyrillic letters are 80 bytes of UTF-8 but 40 in windows-1251.
        {"40CyrillicLetters", [] {
             std::string name;
             for (int i = 0; i < 40; ++i)
                 name += "ж";
             return name;
         }(),
         NameRefusal::None},
    };
    for (const auto& c : cases) {
        // A new document for each case, so that an accepted rename cannot make a later refusal
        // look modified.
        Opened f(Layout::Vid, BuildJoined(Layout::Vid, kStart));
        const RenameResult result = f.doc->Rename(f.Id(0), c.newName);
        EXPECT_EQ(result.refusal, c.refusal) << c.name;
        EXPECT_EQ(result.encodedBytes, c.encodedBytes) << c.name;
        EXPECT_EQ(f.doc->Modified(), c.refusal == NameRefusal::None) << c.name;
        EXPECT_EQ(f.doc->At(0).name, c.refusal == NameRefusal::None ? c.newName : "one.wav") << c.name;
    }
}

TEST(DocumentEditTest, AddingAFileWhoseNameTheCodePageCannotHoldAddsNothing)
{
    Opened f(Layout::Vid, BuildJoined(Layout::Vid, kStart));
    f.fs.Add("名.txt", "x");
    // The first file could be added on its own. Putting it ahead of the bad name shows that the
    // list is taken as a whole: the count stays 3.
    const auto added = f.doc->Add({"small", "名.txt"}, std::nullopt);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, ErrorKind::NameNotEncodable);
    EXPECT_EQ(f.doc->Count(), 3u);
    EXPECT_FALSE(f.doc->Modified());
    // A file that cannot be found is reported by the replace itself, before any save, and leaves
    // the entry as it was.
    const auto missing = f.doc->Replace(f.Id(0), "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, IoCode::FileNotFound);
    EXPECT_FALSE(f.doc->Modified());
}

TEST(DocumentEditTest, MovingABlockStopsAtTheEdges)
{
    Opened f(Layout::Vid, BuildJoined(Layout::Vid, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}));
    // The selection is a, b and d. Moving up, a is at the top and b cannot pass a selected
    // neighbour, so only d moves, ahead of c. Moving down, the three are adjacent and c passes in
    // front of them as a whole.
    const std::vector<EntryId> ad{f.Id(0), f.Id(1), f.Id(3)};
    EXPECT_TRUE(f.doc->MoveUp(ad));
    EXPECT_THAT(f.Names(), ElementsAre("a", "b", "d", "c", "e"));
    EXPECT_TRUE(f.doc->MoveDown(ad));
    EXPECT_THAT(f.Names(), ElementsAre("c", "a", "b", "d", "e"));
    const std::vector<EntryId> last{f.Id(4)};
    // False tells that nothing moved, here for e at the end and below for c, which is now first.
    EXPECT_FALSE(f.doc->MoveDown(last));
    const std::vector<EntryId> first{f.Id(0)};
    EXPECT_FALSE(f.doc->MoveUp(first));
}

TEST(DocumentEditTest, ReplaceFromAFolderMatchesNamesAsExtractWritesThem)
{
    // "../x" is written as entry-1 by extract, so a file of that name replaces it.
    Opened f(Layout::Vid, BuildJoined(Layout::Vid, {{"one.wav", "1"}, {"../x", "2"}, {"three.wav", "3"}}));
    // Where the folder's files are, as the system writes a path in a folder.
    f.fs.Add(PathInFolder("rep", "entry-1"), "EE");
    f.fs.Add(PathInFolder("rep", "three.wav"), "333");
    f.fs.Add(PathInFolder("rep", "stray.bin"), "s");
    // The file names are given relative to the folder. Entries and files left without a partner
    // are reported but do not fail the call, and the matched entries keep their stored names, so
    // ../x is still ../x after the save.
    const auto result = f.doc->ReplaceFromFolder("rep", {"entry-1", "stray.bin", "three.wav"});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().replaced, 2u);
    EXPECT_THAT(result.value().unmatchedEntries, ElementsAre("one.wav"));
    EXPECT_THAT(result.value().unmatchedFiles, ElementsAre("stray.bin"));
    ASSERT_TRUE(f.doc->Save().ok());
    EXPECT_EQ(f.fs.files["j"].bytes, BuildJoined(Layout::Vid, {{"one.wav", "1"}, {"../x", "EE"}, {"three.wav", "333"}}));
}

// Gives the files below the folder with the folder's name cut off. The slash is part of the
// prefix, so a neighbour whose name merely begins the same is left out.
std::map<std::string, std::string> Under(const FakeFileSystem& fs, const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : fs.files) {
        if (path.starts_with(folder + "/"))
            files[path.substr(folder.size() + 1)] = file.bytes;
    }
    return files;
}

TEST(DocumentExtractTest, WritesTheChosenEntriesAsTheyStandAndAsksOnceForTakenNames)
{
    Opened f(Layout::Vid, BuildJoined(Layout::Vid, kStart));
    // Not saved before extracting: the result must hold the pending content xy, not the 3 of the
    // opened file.
    ASSERT_TRUE(f.doc->Replace(f.Id(2), "small").ok());
    f.fs.Add("out/two.wav", "old");
    // Given in reverse on purpose, since the entries are placed in document order whatever the
    // order of the selection.
    const std::vector<EntryId> chosen{f.Id(2), f.Id(1)};

    const auto check = f.doc->CheckExtract(chosen, "out");
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.value().count, 2u);
    EXPECT_THAT(check.value().taken, ElementsAre("two.wav"));

    // One taken name refuses the whole selection: three.wav is free and still not written.
    const ExtractResult refused = f.doc->Extract(chosen, "out", WhenTaken::Refuse);
    EXPECT_EQ(refused.status.error().kind, ErrorKind::TargetExists);
    EXPECT_EQ(refused.written, 0u);
    EXPECT_EQ(Under(f.fs, "out"), (std::map<std::string, std::string>{{"two.wav", "old"}}));

    const ExtractResult kept = f.doc->Extract(chosen, "out", WhenTaken::Keep);
    ASSERT_TRUE(kept.status.ok());
    EXPECT_EQ(kept.written, 1u);
    EXPECT_EQ(kept.kept, 1u);
    EXPECT_EQ(Under(f.fs, "out"), (std::map<std::string, std::string>{{"three.wav", "xy"}, {"two.wav", "old"}}));

    // After the previous call three.wav exists as well, so both names are taken now and both files
    // are written again.
    const ExtractResult replaced = f.doc->Extract(chosen, "out", WhenTaken::Replace);
    ASSERT_TRUE(replaced.status.ok());
    EXPECT_EQ(replaced.written, 2u);
    ASSERT_EQ(replaced.placed.size(), 2u);
    EXPECT_EQ(replaced.placed[0].id, f.Id(1));
    EXPECT_EQ(replaced.placed[1].fileName, "three.wav");
    EXPECT_EQ(Under(f.fs, "out"), (std::map<std::string, std::string>{{"three.wav", "xy"}, {"two.wav", "22222"}}));
}

TEST(DocumentExtractTest, CancelKeepsWhatWasPlacedAndLeavesNoPartialFile)
{
    Opened f(Layout::Vid, BuildJoined(Layout::Vid, {{"a", "1"}, {"big", std::string(4 * 65536, 'b')}, {"c", "3"}}));
    // Asked before each entry and between the blocks of the large one.
    CancelAt progress(4);
    const ExtractResult result =
        f.doc->Extract(std::vector<EntryId>{f.Id(0), f.Id(1), f.Id(2)}, "out", WhenTaken::Refuse, progress);
    EXPECT_EQ(result.status.error().kind, ErrorKind::Cancelled);
    // The fourth question falls within big, which has four blocks of 65536 bytes. The finished a
    // stays, big leaves nothing behind and c is never begun.
    EXPECT_EQ(result.written, 1u);
    EXPECT_EQ(Under(f.fs, "out"), (std::map<std::string, std::string>{{"a", "1"}}));
}

}  // namespace
}  // namespace varnel::view
