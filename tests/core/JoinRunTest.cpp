// The join run against an in-memory file system: what it asks of the files, what it
// tells its observer, and how every failure leaves the output path alone.

#include "FakeFileSystem.h"
#include "varnel/JoinRun.h"
#include "RecordingObserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Runs whole joins over a fake file system and checks the outcome from four sides: the returned
// status, the log of file calls, the events the observer recorded and the bytes left at the output
// path. A test first adds its files, then sets a failure or a hook on the fake, and only then
// starts the run, since the hooks act in the middle of it. The fixture holds one file system and
// one codec per test, so files, limits and hooks set for one run still hold for the next run of
// that test. Expected positions come from the layout: 4 bytes of count, then one 44-byte entry per
// input in the Vid layout, then the data.
class JoinRunTest : public testing::Test {
protected:
    // The request comes from the observer's own fields, so a test may change its paths, ranges or
    // source between two runs and go on with the same observer.
    Status Run(RecordingObserver& observer) { return observer.Run(fs, *codec); }

    // What the run asked from the copy of `input` on, up to the commit: small inputs are
    // read many at a time and written together after the last of them is closed.
    std::vector<std::string> LogFromCopy(const std::string& input) const
    {
        // An input that was never copied gives an empty list, since both searches then end at the
        // log's end. A run without a commit gives the log up to its last line.
        auto from = std::find(fs.log.begin(), fs.log.end(), "copy " + input);
        auto to = std::find_if(from, fs.log.end(), [](const std::string& line) { return line.starts_with("commit "); });
        return {from, to};
    }

    // Only the copy's reads and writes, in order.
    std::vector<std::string> CopyLog(const std::string& input) const
    {
        // Whatever else is logged while the input is open comes along too, such as the heartbeats
        // one test adds. It suits inputs of a block or more: a small one is written after its
        // "close" line, and that write would be missed here.
        std::vector<std::string> out;
        bool copying = false;
        for (const auto& line : fs.log) {
            // Another input's "copy" line clears the flag as well, so the window ends even where
            // no "close" came between.
            if (line.starts_with("copy "))
                copying = line == "copy " + input;
            else if (line.starts_with("close "))
                copying = false;
            else if (copying)
                out.push_back(line);
        }
        return out;
    }

    FakeFileSystem fs;
    // Opened without a name the codec writes Windows-1251, which the tests rely on: "Ёж" can be
    // written and "日本" cannot.
    std::unique_ptr<NameCodec> codec = NameCodec::Open();
};

// An input's size and the exact log lines its copy must leave, from "copy" up to the commit.
struct BlockCase {
    std::size_t size;
    std::vector<std::string> reads_and_writes;
    // GoogleTest finds this by argument-dependent lookup and prints the size in a failure message,
    // where it would otherwise dump the object's raw bytes.
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.size << " bytes"; }
};

class CopyBlocksTest : public JoinRunTest, public testing::WithParamInterface<BlockCase> {};

// A single input of one repeated letter, so that the log lines are fixed by its size alone and the
// data can be compared as a whole.
TEST_P(CopyBlocksTest, CopiesWholeBlocksThenTheRest)
{
    fs.Add("in", std::string(GetParam().size, 'q'));
    RecordingObserver observer({"in"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_THAT(LogFromCopy("in"), ElementsAreArray(GetParam().reads_and_writes));
    // The data begins at 48: 4 bytes of count and a single entry of 44.
    EXPECT_EQ(fs.files["out"].bytes.substr(48), std::string(GetParam().size, 'q'));
}

// The way of copying turns at 65536 bytes. One byte less is read whole and closed before it is
// written; from 65536 on, blocks are read and written in turn while the input stays open. An input
// of exactly one block takes a second read, which returns 0, to reach its end.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyBlocksTest,
                         testing::Values(BlockCase{0, {"copy in", "read 0", "close in", "write 0"}},
                                         BlockCase{65535, {"copy in", "read 65535", "close in", "write 65535"}},
                                         BlockCase{65536, {"copy in", "read 65536", "write 65536", "read 0", "write 0",
                                                           "close in"}},
                                         BlockCase{65537, {"copy in", "read 65536", "write 65536", "read 1", "write 1",
                                                           "close in"}}),
                         [](const auto& param) { return std::to_string(param.param.size) + "Bytes"; });

TEST_F(JoinRunTest, TellsTheStartThenEachInputCopiedThenDone)
{
    fs.Add("a", "1");
    fs.Add("b", "22");
    RecordingObserver observer({"a", "b"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    // "started" carries the number of inputs and the sum of their sizes, here 1 + 2 = 3, and
    // "copied" carries the input's index and its size.
    EXPECT_THAT(observer.events, ElementsAre("started 2 3", "copied 0 1", "copied 1 2", "done"));
    EXPECT_THAT(observer.sizes, ElementsAre(1u, 2u));
}

TEST_F(JoinRunTest, HeartbeatFollowsEveryScannedInputAndEveryCopiedBlock)
{
    fs.Add("a", std::string(65537, 'a'));
    fs.Add("b", "b");
    RecordingObserver observer({"a", "b"}, "out");
    // The heartbeat goes into the same log as the file calls, which is what makes its place among
    // the reads and writes visible.
    observer.onHeartbeat = [this] { fs.log.push_back("heartbeat"); };
    ASSERT_TRUE(Run(observer).ok());
    const auto created = std::find(fs.log.begin(), fs.log.end(), "create out");
    // Before the output is created only the scan has run, so the two heartbeats found there belong
    // to the two inputs.
    EXPECT_EQ(std::count(fs.log.begin(), created, "heartbeat"), 2);
    // 65537 bytes make one whole block and one byte more, hence two heartbeats, each after its
    // write.
    EXPECT_THAT(CopyLog("a"), ElementsAre("read 65536", "write 65536", "heartbeat", "read 1", "write 1", "heartbeat"));
    EXPECT_THAT(LogFromCopy("b"), ElementsAre("copy b", "read 1", "close b", "write 1", "heartbeat"));
}

TEST_F(JoinRunTest, EmptyListTouchesNothing)
{
    RecordingObserver observer({}, "out");
    ASSERT_TRUE(Run(observer).ok());
    // An empty list is a success that creates no output, and the observer hears neither "started"
    // nor "done".
    EXPECT_THAT(fs.log, IsEmpty());
    EXPECT_THAT(observer.events, IsEmpty());
}

TEST_F(JoinRunTest, ScansEverySizeBeforeCreatingTheOutput)
{
    fs.Add("a", "1");
    fs.Add("b", "22");
    RecordingObserver observer({"a", "b"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    // The directory stands ahead of the data and holds offsets that follow from the sizes, so the
    // sizes have to be known before the output is begun.
    EXPECT_THAT(std::vector(fs.log.begin(), fs.log.begin() + 5),
                ElementsAre("scan a", "close a", "scan b", "close b", "create out"));
}

// The fake keeps the first two scanned files open, so "a" and "b" are read from what the scan
// opened while "c" has to be opened by its path. The hook swaps the file at that moment, which
// makes "c" the one input that can fail.
TEST_F(JoinRunTest, FilesKeptOpenFromTheScanAreReadWithoutOpeningThemAgain)
{
    fs.Add("a", "1");
    fs.Add("b", "22");
    fs.Add("c", "333");
    fs.keepForCopy = 2;
    // Only what had to be opened again sees the path's new file.
    fs.beforeCopyOpen = [&](const std::string& path) { fs.Add(path, "changed"); };
    RecordingObserver observer({"a", "b", "c"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputChanged);
    EXPECT_EQ(status.error().path, "c");
    // No "close" stands between the scans because "a" and "b" stay open past them.
    EXPECT_THAT(std::vector(fs.log.begin(), fs.log.begin() + 3), ElementsAre("scan a", "scan b", "scan c"));
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "copy a") + std::count(fs.log.begin(), fs.log.end(), "copy b"), 0);
    // Kept files are still closed once, also in a run that fails at a later input.
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "close a"), 1);
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "close b"), 1);

    // The hook has to go before the second run, or "c" would be swapped again as it is opened. The
    // data then starts at 4 + 3 * 44 = 136.
    fs.beforeCopyOpen = nullptr;
    fs.Add("c", "333");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes.substr(4 + 3 * 44), "122333");
}

// The scan goes in list order and stops at the first failure, so "missing" is reported and
// "locked" is not reached until the second run.
TEST_F(JoinRunTest, FailedScanEndsTheRunBeforeTheOutputWithEarlierSizesKept)
{
    fs.Add("a", "123");
    fs.Add("out", "old");
    fs.failScanOpen["locked"] = 1032;
    RecordingObserver observer({"a", "missing", "locked"}, "out");
    // The nines mark slots nobody has written: after the run the first holds the 3 bytes of "a"
    // and the other two still hold 9.
    observer.sizes = {9, 9, 9};

    Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::Io);
    EXPECT_EQ(status.error().code, IoCode::FileNotFound);
    EXPECT_EQ(status.error().path, "missing");
    EXPECT_THAT(observer.sizes, ElementsAre(3u, 9u, 9u));
    EXPECT_THAT(observer.events, IsEmpty());
    EXPECT_EQ(fs.files["out"].bytes, "old");

    observer.paths = {"a", "locked"};
    status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, 1032);
    // A code without a text of its own is shown by its number.
    EXPECT_EQ(IoErrorText(status.error().code), "I/O error 1032");
}

// A failed creation has a kind of its own, apart from Io, so that a bad output path is not taken
// for a bad input. The sizes are filled in because the scan was over by then, but "started" is
// told only after the output exists.
TEST_F(JoinRunTest, OutputThatCannotBeCreatedIsReportedAsSuchAndShowsNothing)
{
    fs.Add("a", "123");
    fs.failCreate = IoCode::InvalidFilename;
    RecordingObserver observer({"a"}, "");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::OutputNotCreated);
    EXPECT_EQ(status.error().code, IoCode::InvalidFilename);
    EXPECT_THAT(observer.sizes, ElementsAre(3u));
    EXPECT_THAT(observer.events, IsEmpty());
}

TEST_F(JoinRunTest, FailedWriteDiscardsTheOutputAndTellsItStopped)
{
    fs.Add("a", std::string(100000, 'a'));
    fs.Add("b", "b");
    fs.Add("out", "old");
    // The count and two entries take 92 bytes and the first block of "a" brings that to 65628. The
    // remaining 34464 bytes pass the limit of 70000, so the write fails inside "a" and no "copied"
    // event is sent.
    fs.failWriteAfter = 70000;
    RecordingObserver observer({"a", "b"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, IoCode::DiskFull);
    EXPECT_EQ(fs.log.back(), "discard out");
    EXPECT_EQ(fs.files["out"].bytes, "old");
    EXPECT_THAT(observer.events, ElementsAre("started 2 100001", "stopped out"));
}

// An input that changes between the scan and the copy: a file of its own ("b"), or a
// range of a joined file ("src", whose bytes 4 to 8 are the entry), as a save reads the
// entries it keeps. Whatever the change, the output path keeps what it held, and the
// directory never promises bytes the data does not hold.
struct ChangeCase {
    const char* name;
    bool range;
    std::function<void(FakeFileSystem&, const std::string& path)> change;
    // The failure, or none when the run must give exactly the recorded bytes.
    std::optional<ErrorKind> kind;
    // Zero leaves the error's code unchecked; only the removed file has a definite one.
    int code = 0;
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name << (c.range ? " range" : " file"); }
};

class InputChangeTest : public JoinRunTest, public testing::WithParamInterface<ChangeCase> {};

// The change is always made to the second input. "a" comes first and stays as it was, so "copied 0
// 4" shows that the run got as far as the changed input and failed there.
TEST_P(InputChangeTest, FailsOrCopiesExactlyTheRecordedBytes)
{
    const ChangeCase& c = GetParam();
    fs.Add("a", "1234");
    fs.Add("out", "old");
    RecordingObserver observer({"a", "b"}, "out");
    std::string changed = "b";
    if (c.range) {
        fs.Add("src", "abcd5678");
        changed = "src";
        observer.paths[1] = "src";
        // The source is given by path, identity and size, 8 bytes here. The empty first range
        // means that "a" is read as a whole file, and {4, 4} picks "5678" out of "abcd5678".
        observer.source = JoinSource{"src", *fs.Identify("src"), 8};
        observer.ranges = {std::nullopt, InputRange{4, 4}};
    } else {
        fs.Add("b", "5678");
    }
    // "started" comes after the scan and the creation but before the copy, so the recorded sizes
    // are settled when the file changes.
    observer.onStarted = [&] { c.change(fs, changed); };
    const Status status = Run(observer);
    // Only growth ends here: the four recorded bytes are still in place, and what was appended
    // after them must not reach the output. The data starts at 4 + 2 * 44 = 92.
    if (!c.kind) {
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(fs.files["out"].bytes.substr(4 + 2 * 44), "12345678");
        return;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, *c.kind);
    if (c.code != 0) {
        EXPECT_EQ(status.error().code, c.code);
    }
    EXPECT_EQ(status.error().path, changed);
    EXPECT_FALSE(status.error().partialOutput);
    EXPECT_EQ(fs.log.back(), "discard out");
    EXPECT_EQ(fs.files["out"].bytes, "old");
    EXPECT_THAT(observer.events, ElementsAre("started 2 8", "copied 0 4", "stopped " + changed));
}

std::vector<ChangeCase> ChangeCases()
{
    // Shrank: in place, so that only its size tells. Replaced: another, larger file
    // renamed over it, whose first bytes must not pass for the entry's.
    const auto shrink = [](FakeFileSystem& fs, const std::string& path) {
        // Two bytes go from the end while the file stays the same one: "5678" becomes "56", and
        // "src" drops from 8 bytes to 6, half of its entry gone.
        std::string& bytes = fs.files[path].bytes;
        bytes.resize(bytes.size() - 2);
    };
    const auto grow = [](FakeFileSystem& fs, const std::string& path) { fs.files[path].bytes += "9999"; };
    const auto remove = [](FakeFileSystem& fs, const std::string& path) { fs.files.erase(path); };
    // The new file is larger than what was recorded, so its size would not give it away; it must
    // be told apart by being another file.
    const auto replace = [](FakeFileSystem& fs, const std::string& path) { fs.Add(path, "another, larger file"); };
    std::vector<ChangeCase> cases;
    for (const bool range : {false, true}) {
        cases.push_back({"shrank", range, shrink, ErrorKind::InputChanged});
        cases.push_back({"grew", range, grow, std::nullopt});
        cases.push_back({"removed", range, remove, ErrorKind::Io, IoCode::FileNotFound});
        cases.push_back({"replaced", range, replace, ErrorKind::InputChanged});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ScanToCopy, InputChangeTest, testing::ValuesIn(ChangeCases()),
                         [](const testing::TestParamInfo<ChangeCase>& param) {
                             // The four labels come once for files and once for ranges, and
                             // GoogleTest wants the names within a suite to be unique, hence the
                             // suffix.
                             return std::string(param.param.name) + (param.param.range ? "Range" : "File");
                         });

TEST_F(JoinRunTest, RangesOfAJoinedFileAreCopiedIntoThatVeryFile)
{
    // Small entries side by side and apart, one larger than a block, and files between
    // them; the output is the source itself, written aside and placed when whole.
    const std::string large(100000, 'L');
    // The offsets below follow from this line: "ab" at 4, "cd" at 6, "gap" at 8, the large entry
    // at 11 and "ef" at 100011. "hdr:" stands where a directory would, as the ranges alone say
    // where the entries lie.
    fs.Add("src", "hdr:" + std::string("ab") + "cd" + "gap" + large + "ef");
    fs.Add("new", "NEW");
    RecordingObserver observer({"src", "src", "new", "src", "src", "src"}, "src");
    observer.source = JoinSource{"src", *fs.Identify("src"), fs.files["src"].bytes.size()};
    const auto at = [](std::uint32_t offset, std::uint64_t size) { return std::optional<InputRange>{{offset, size}}; };
    // The first two ranges touch, the large one follows a gap, and the fifth goes back to offset
    // 4, so ranges may repeat and need not rise. "gap" is named by no range and is missing from
    // the result.
    observer.ranges = {at(4, 2), at(6, 2), std::nullopt, at(11, large.size()), at(4, 2), at(11 + 100000, 2)};
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["src"].bytes.substr(4 + 6 * 44), "abcdNEW" + large + "abef");
    EXPECT_EQ(observer.events.back(), "done");
}

TEST_F(JoinRunTest, AnInputFileThatIsTheOutputIsStillRefusedBesideRanges)
{
    fs.Add("src", "abcd");
    RecordingObserver observer({"src", "src"}, "src");
    observer.source = JoinSource{"src", *fs.Identify("src"), 4};
    // One range for two inputs: the second "src" lies beyond the list and counts as a whole file.
    // Reading ranges of the output's old file is allowed, but taking that same file as a plain
    // input is not.
    observer.ranges = {InputRange{0, 4}};
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::OutputIsInput);
    EXPECT_EQ(fs.files["src"].bytes, "abcd");
}

TEST_F(JoinRunTest, CancelStopsTheRunWithinABlockAndLeavesTheOutputAsItWas)
{
    // Cancelled in the scan, between the blocks of a large input, and after the last
    // batch, when every byte is written but not yet in place.
    for (const std::size_t after : {1U, 3U, 7U}) {
        // A file system of its own for each count, so that no round starts from what the one
        // before left behind.
        FakeFileSystem files;
        files.Add("a", std::string(3 * 65536, 'a'));
        files.Add("b", "b");
        files.Add("out", "old");
        RecordingObserver observer({"a", "b"}, "out");
        observer.cancelAfterHeartbeats = after;
        const Status status = observer.Run(files, *codec);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, ErrorKind::Cancelled);
        // Once the observer has asked to stop, the run gives no further heartbeat.
        EXPECT_EQ(observer.heartbeats, after);
        EXPECT_EQ(files.files["out"].bytes, "old");
        EXPECT_THAT(observer.events, testing::Not(testing::Contains("done")));
    }
}

TEST_F(JoinRunTest, StreamOutputIsWrittenInPlaceAndAFailureSaysItHoldsPartOfTheFile)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    fs.Add("log", "earlier line\n");
    // Marks "log" as a stream: it cannot be written aside and put in place when whole, so the join
    // follows the 13 bytes already there, and later failures cannot take back what was written.
    fs.streams.insert("log");
    RecordingObserver good({"a", "b"}, "log");
    ASSERT_TRUE(Run(good).ok());
    EXPECT_EQ(fs.files["log"].bytes.substr(0, 13), "earlier line\n");
    EXPECT_EQ(fs.files["log"].bytes.substr(13 + 4 + 2 * 44), "12345678");

    fs.failWriteAfter = 4;  // the count goes out, the directory does not
    RecordingObserver failed({"a", "b"}, "log");
    Status status = Run(failed);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().partialOutput);
    // The directory failed before "started" was told, so there is no "stopped" either; the error
    // is only returned.
    EXPECT_THAT(failed.events, IsEmpty());

    // Failed in the copy: the observer hears the very error the run returns.
    fs.failWriteAfter = 4 + 2 * 44 + 2;
    RecordingObserver failedCopying({"a", "b"}, "log");
    status = Run(failedCopying);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(failedCopying.events, ElementsAre("started 2 8", "stopped log"));
    ASSERT_TRUE(failedCopying.stopped.has_value());
    EXPECT_TRUE(failedCopying.stopped->partialOutput);

    // Nothing reached the stream: nothing partial to speak of.
    fs.failWriteAfter = 0;
    RecordingObserver none({"a"}, "log");
    status = Run(none);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().partialOutput);
}

TEST_F(JoinRunTest, OutputThatIsAnInputIsRefusedBeforeCreation)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    RecordingObserver observer({"a", "b"}, "b");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::OutputIsInput);
    EXPECT_EQ(status.error().path, "b");
    // The refusal has to come before the creation, while the input's bytes are still untouched.
    EXPECT_THAT(fs.log, testing::Not(testing::Contains("create b")));
    EXPECT_EQ(fs.files["b"].bytes, "5678");
}

TEST_F(JoinRunTest, OutputPointedAtAnInputAfterTheScanIsRefused)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    // Between the scan and the creation "out" comes to name b's file (a link swapped in).
    fs.beforeCreate = [&](const std::string& path) { fs.files[path] = fs.files["b"]; };
    RecordingObserver observer({"a", "b"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::OutputIsInput);
    EXPECT_EQ(status.error().path, "b");
    EXPECT_EQ(fs.log.back(), "discard out");
    EXPECT_EQ(fs.files["b"].bytes, "5678");
}

TEST_F(JoinRunTest, UnwritableNameIsRefusedBeforeCreation)
{
    fs.Add("ok.txt", "1");
    fs.Add("dir/日本.txt", "2");
    RecordingObserver observer({"ok.txt", "dir/日本.txt"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::NameNotEncodable);
    // The error names the input's full path, although only the part after the last slash is
    // encoded.
    EXPECT_EQ(status.error().path, "dir/日本.txt");
    EXPECT_THAT(fs.log, testing::Not(testing::Contains("create out")));
}

TEST_F(JoinRunTest, EachEntryHoldsItsOwnNameAsTheScanEncodedIt)
{
    // Names shorter than the field, as long, longer, with the dot on either side of its
    // end, and far longer: each entry takes its own name from what the scan kept.
    const std::vector<std::string> names{"a", std::string(40, 'n'), std::string(41, 'm') + ".x",
                                         std::string(39, 'k') + ".ext", std::string(200, 'z'), "b.c", "Ёж.txt"};
    std::vector<std::string> paths;
    for (const auto& name : names) {
        paths.push_back("dir/" + name);
        fs.Add(paths.back(), "x");
    }
    for (const Layout layout : {Layout::Vid, Layout::Snd}) {
        RecordingObserver observer(paths, "out", layout);
        ASSERT_TRUE(Run(observer).ok());
        const std::string& joined = fs.files["out"].bytes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The expected field comes from the same function the join can use, so this test is
            // about which name lands in which entry; the field's own rules are tested apart.
            const NameField expected = MakeNameField(*codec->Encode(names[i]), layout);
            // Entry 2, for example, starts at 4 + 2 * 44 = 92 in the Vid layout and at 4 + 2 * 48
            // = 100 in Snd.
            EXPECT_EQ(joined.substr(kCountSize + i * EntrySize(layout), kNameFieldSize),
                      std::string(expected.begin(), expected.end()))
                << i;
        }
    }
}

// A rebuild names its entries itself: a name goes through the same rules as a file
// name would, a field is stored byte for byte, and an input beyond the names keeps its
// file's name.
TEST_F(JoinRunTest, EntriesTakeTheRequestsNamesOrExactFields)
{
    fs.Add("parts/entry-0", "1");
    fs.Add("parts/a (2).txt", "22");
    fs.Add("parts/own.name", "333");
    NameField exact{};
    // Zeros at every third byte, the first included, and values above 127 from index 31 on: no
    // name put through the rules would give such a field, so it matches only if it is stored as it
    // is.
    for (std::size_t i = 0; i < exact.size(); ++i)
        exact[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : 'a' + i);
    for (const Layout layout : {Layout::Vid, Layout::Snd}) {
        JoinRequest request{std::vector<std::string>{"parts/entry-0", "parts/a (2).txt", "parts/own.name"}, "out",
                            layout, {}};
        // The first name holds a slash, which stays part of it, and takes 47 bytes in the code
        // page, so it is cut to 40. The second has an exact field, which wins over its name. The
        // third input has no element here.
        request.names = {EntryName{"x/y.Ёж." + std::string(40, 'q'), std::nullopt}, EntryName{"ignored", exact}};
        // The request itself goes to the join, so the observer's blank paths name no input.
        RecordingObserver observer({"", "", ""}, "out");
        ASSERT_TRUE(JoinFiles(request, fs, *codec, observer).ok());
        const std::string& joined = fs.files["out"].bytes;
        const auto fieldAt = [&](std::size_t i) {
            return joined.substr(kCountSize + i * EntrySize(layout), kNameFieldSize);
        };
        const NameField named = MakeNameField(*codec->Encode(request.names[0].name), layout);
        const NameField own = MakeNameField("own.name", layout);
        EXPECT_EQ(fieldAt(0), std::string(named.begin(), named.end()));
        EXPECT_EQ(fieldAt(1), std::string(exact.begin(), exact.end()));
        EXPECT_EQ(fieldAt(2), std::string(own.begin(), own.end()));
        EXPECT_EQ(joined.substr(DataStart(3, layout)), "122333");
    }

    JoinRequest request{std::vector<std::string>{"parts/entry-0"}, "out", Layout::Vid,
                        {EntryName{"日本", std::nullopt}}};
    RecordingObserver observer({""}, "out");
    const Status refused = JoinFiles(request, fs, *codec, observer);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::NameNotEncodable);
    // It is the requested name that cannot be written, yet the error points to the input file it
    // was meant for.
    EXPECT_EQ(refused.error().path, "parts/entry-0");
}

struct LimitCase {
    const char* label;
    std::vector<std::uint64_t> sizes;
    Layout layout;
    std::optional<ErrorKind> refusal;  // nothing: the scan accepts
    // Looked at only when a refusal is expected: the input whose path the error must carry.
    std::size_t refusedIndex = 0;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }
};

class SizeLimitTest : public JoinRunTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimitTest, RefusesWhatTheFieldsCannotHold)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < GetParam().sizes.size(); ++i) {
        paths.push_back("in" + std::to_string(i));
        fs.AddSized(paths.back(), GetParam().sizes[i]);
    }
    // Creation fails on purpose: an accepted scan shows as that failure, and nothing
    // of these huge inputs is copied.
    fs.failCreate = IoCode::AccessDenied;
    RecordingObserver observer(paths, "out", GetParam().layout);
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    if (GetParam().refusal) {
        EXPECT_EQ(status.error().kind, *GetParam().refusal);
        EXPECT_EQ(status.error().path, paths[GetParam().refusedIndex]);
    } else {
        EXPECT_EQ(status.error().kind, ErrorKind::OutputNotCreated);
    }
}

// One more than a 32-bit field can hold. The shift is made in 64 bits, since it would not fit a
// 32-bit integer.
constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

// The second of two inputs begins at 92 plus the first one's size in the Vid layout. A first size
// of k4G - 93 puts it at k4G - 1, which fits; k4G - 92 puts it at k4G, which does not, even for an
// empty input. Snd entries are 4 bytes longer, so the same size gives k4G + 8. In the last case
// the second begins at k4G - 108 and is accepted, as no field holds where the data ends.
INSTANTIATE_TEST_SUITE_P(
    Limits, SizeLimitTest,
    testing::Values(LimitCase{"JustUnder4GiB", {k4G - 1}, Layout::Vid, std::nullopt},
                    LimitCase{"Exactly4GiB", {k4G}, Layout::Vid, ErrorKind::InputTooLarge, 0},
                    LimitCase{"LastBeginsAtTheLastByte", {k4G - 1 - 4 - 2 * 44, 0}, Layout::Vid, std::nullopt},
                    LimitCase{"LastBeginsAt4GiB", {k4G - 4 - 2 * 44, 0}, Layout::Vid, ErrorKind::InputBeyond4GiB, 1},
                    LimitCase{"SndEntriesCountToo", {k4G - 4 - 2 * 44, 0}, Layout::Snd, ErrorKind::InputBeyond4GiB, 1},
                    LimitCase{"JoinedFileMayPass4GiB", {k4G - 200, k4G - 1}, Layout::Vid, std::nullopt}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(JoinRunTest, RunningTwiceGivesTheSameFile)
{
    fs.Add("a", "abc");
    fs.Add("b", "de");
    RecordingObserver observer({"a", "b"}, "out", Layout::Snd);
    ASSERT_TRUE(Run(observer).ok());
    const std::string first = fs.files["out"].bytes;
    // The second run finds the first one's output in place and must replace it, not add to it.
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes, first);
}

TEST_F(JoinRunTest, SmallInputsReadManyAtATimeGiveEveryByteAndOneStepPerInput)
{
    // More small inputs than one batch holds, in count and in bytes, with inputs too
    // large for a batch between them and some of them kept open from the scan.
    std::vector<std::string> paths;
    std::string data;
    // The first slot waits for the "started" line, whose total is known only after the loop.
    std::vector<std::string> expected{""};
    std::uint64_t total = 0;
    for (int i = 0; i < 600; ++i) {
        paths.push_back("f" + std::to_string(i));
        // Inputs 7, 257 and 507 are the large ones; the others run through 0, 3000, 6000, 9000 and
        // 12000 bytes, so empty inputs fall inside batches too.
        const std::size_t size = i % 250 == 7 ? 200000 : static_cast<std::size_t>(i % 5) * 3000;
        fs.Add(paths.back(), std::string(size, static_cast<char>('a' + i % 26)));
        data += fs.files[paths.back()].bytes;
        expected.push_back("copied " + std::to_string(i) + " " + std::to_string(size));
        total += size;
    }
    expected.front() = "started 600 " + std::to_string(total);
    expected.push_back("done");
    // Half of the inputs stay open from the scan. The large inputs 7 and 257 are among them and
    // 507 is opened again, so both ways of copying meet both kinds of input.
    fs.keepForCopy = 300;
    RecordingObserver observer(paths, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes.substr(4 + 600 * 44), data);
    EXPECT_EQ(observer.events, expected);
    // Files kept open count against this number until they are closed, so a leftover would show
    // here.
    EXPECT_EQ(fs.keptOpen, 0u);
}

TEST_F(JoinRunTest, BatchedReadEndsAtTheFirstInputThatFails)
{
    fs.keepForCopy = 1;
    fs.Add("a", "1");
    fs.Add("b", "22");
    fs.Add("c", "333");
    fs.Add("out", "old");
    // Both b and c fail within one batch; b comes first.
    fs.beforeCopyOpen = [&](const std::string& path) {
        if (path == "b")
            fs.files.erase("b");
        if (path == "c")
            fs.Add("c", "another file");
    };
    RecordingObserver observer({"a", "b", "c"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, IoCode::FileNotFound);
    EXPECT_EQ(status.error().path, "b");
    EXPECT_EQ(fs.files["out"].bytes, "old");
    // What was read ahead of the failure still counts: "a" is reported as copied before the run
    // stops at "b".
    EXPECT_THAT(observer.events, ElementsAre("started 3 6", "copied 0 1", "stopped b"));
}

TEST_F(JoinRunTest, DirectoryOfManyEntriesIsWrittenInLargeBlocks)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i) {
        paths.push_back("f" + std::to_string(i));
        fs.Add(paths.back(), "x");
    }
    RecordingObserver observer(paths, "out");
    ASSERT_TRUE(Run(observer).ok());
    const auto firstCopy = std::find_if(fs.log.begin(), fs.log.end(), [](auto& l) { return l.starts_with("copy "); });
    const auto directoryWrites = std::count_if(fs.log.begin(), firstCopy, [](auto& l) { return l.starts_with("write "); });
    // The count and 3000 entries come to 132004 bytes; written entry by entry they would take
    // thousands of calls.
    EXPECT_LE(directoryWrites, 4);
    EXPECT_EQ(fs.files["out"].bytes.size(), 4 + 3000 * 44 + 3000u);
}

}  // namespace
}  // namespace varnel::test
