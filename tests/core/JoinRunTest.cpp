// The join run against an in-memory file system: what it asks of the files, what it
// tells its observer, and how every failure leaves the output path alone.

#include "FakeFileSystem.h"
#include "varnel/JoinRun.h"
#include "RecordingObserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

class JoinRunTest : public testing::Test {
protected:
    Status Run(RecordingObserver& observer) { return observer.Run(fs, *codec); }

    // What the run asked from the copy of `input` on, up to the commit: small inputs are
    // read many at a time and written together after the last of them is closed.
    std::vector<std::string> LogFromCopy(const std::string& input) const
    {
        auto from = std::find(fs.log.begin(), fs.log.end(), "copy " + input);
        auto to = std::find_if(from, fs.log.end(), [](const std::string& line) { return line.starts_with("commit "); });
        return {from, to};
    }

    // Only the copy's reads and writes, in order.
    std::vector<std::string> CopyLog(const std::string& input) const
    {
        std::vector<std::string> out;
        bool copying = false;
        for (const auto& line : fs.log) {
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
    std::unique_ptr<NameCodec> codec = NameCodec::Open();
};

struct BlockCase {
    std::size_t size;
    std::vector<std::string> reads_and_writes;
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.size << " bytes"; }
};

class CopyBlocksTest : public JoinRunTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(CopyBlocksTest, CopiesWholeBlocksThenTheRest)
{
    fs.Add("in", std::string(GetParam().size, 'q'));
    RecordingObserver observer({"in"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_THAT(LogFromCopy("in"), ElementsAreArray(GetParam().reads_and_writes));
    EXPECT_EQ(fs.files["out"].bytes.substr(48), std::string(GetParam().size, 'q'));
}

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
    EXPECT_THAT(observer.events, ElementsAre("started 2 3", "copied 0 1", "copied 1 2", "done"));
    EXPECT_THAT(observer.sizes, ElementsAre(1u, 2u));
}

TEST_F(JoinRunTest, HeartbeatFollowsEveryScannedInputAndEveryCopiedBlock)
{
    fs.Add("a", std::string(65537, 'a'));
    fs.Add("b", "b");
    RecordingObserver observer({"a", "b"}, "out");
    observer.onHeartbeat = [this] { fs.log.push_back("heartbeat"); };
    ASSERT_TRUE(Run(observer).ok());
    const auto created = std::find(fs.log.begin(), fs.log.end(), "create out");
    EXPECT_EQ(std::count(fs.log.begin(), created, "heartbeat"), 2);
    EXPECT_THAT(CopyLog("a"), ElementsAre("read 65536", "write 65536", "heartbeat", "read 1", "write 1", "heartbeat"));
    EXPECT_THAT(LogFromCopy("b"), ElementsAre("copy b", "read 1", "close b", "write 1", "heartbeat"));
}

TEST_F(JoinRunTest, EmptyListTouchesNothing)
{
    RecordingObserver observer({}, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_THAT(fs.log, IsEmpty());
    EXPECT_THAT(observer.events, IsEmpty());
}

TEST_F(JoinRunTest, ScansEverySizeBeforeCreatingTheOutput)
{
    fs.Add("a", "1");
    fs.Add("b", "22");
    RecordingObserver observer({"a", "b"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_THAT(std::vector(fs.log.begin(), fs.log.begin() + 5),
                ElementsAre("scan a", "close a", "scan b", "close b", "create out"));
}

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
    EXPECT_THAT(std::vector(fs.log.begin(), fs.log.begin() + 3), ElementsAre("scan a", "scan b", "scan c"));
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "copy a") + std::count(fs.log.begin(), fs.log.end(), "copy b"), 0);
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "close a"), 1);
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "close b"), 1);

    fs.beforeCopyOpen = nullptr;
    fs.Add("c", "333");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes.substr(4 + 3 * 44), "122333");
}

TEST_F(JoinRunTest, FailedScanEndsTheRunBeforeTheOutputWithEarlierSizesKept)
{
    fs.Add("a", "123");
    fs.Add("out", "old");
    fs.failScanOpen["locked"] = 1032;
    RecordingObserver observer({"a", "missing", "locked"}, "out");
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
    EXPECT_EQ(IoErrorText(status.error().code), "I/O error 1032");
}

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
    fs.failWriteAfter = 70000;
    RecordingObserver observer({"a", "b"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, IoCode::DiskFull);
    EXPECT_EQ(fs.log.back(), "discard out");
    EXPECT_EQ(fs.files["out"].bytes, "old");
    EXPECT_THAT(observer.events, ElementsAre("started 2 100001", "stopped out"));
}

TEST_F(JoinRunTest, InputThatShrankAfterTheScanFailsTheRun)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    fs.beforeCopyOpen = [&](const std::string& path) {
        if (path == "b")
            fs.files["b"].bytes = "56";
    };
    RecordingObserver observer({"a", "b"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputChanged);
    EXPECT_EQ(status.error().path, "b");
    EXPECT_FALSE(fs.files.contains("out"));
    EXPECT_THAT(observer.events, ElementsAre("started 2 8", "copied 0 4", "stopped b"));
}

TEST_F(JoinRunTest, InputThatGrewAfterTheScanGivesExactlyItsRecordedBytes)
{
    fs.Add("a", "1234");
    fs.Add("b", "xy");
    fs.beforeCopyOpen = [&](const std::string& path) {
        if (path == "a")
            fs.files["a"].bytes = "123456789";
    };
    RecordingObserver observer({"a", "b"}, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes.substr(4 + 2 * 44), "1234xy");
}

TEST_F(JoinRunTest, InputRemovedAfterTheScanFailsTheRun)
{
    fs.Add("a", "1234");
    fs.beforeCopyOpen = [&](const std::string& path) { fs.files.erase(path); };
    RecordingObserver observer({"a"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, IoCode::FileNotFound);
    EXPECT_FALSE(fs.files.contains("out"));
    EXPECT_THAT(observer.events, ElementsAre("started 1 4", "stopped a"));
}

TEST_F(JoinRunTest, InputReplacedByAnotherFileAfterTheScanFailsTheRun)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    fs.Add("out", "old");
    // Another file, larger than the one scanned, renamed over "b": its first four bytes
    // must not pass for b's.
    fs.beforeCopyOpen = [&](const std::string& path) {
        if (path == "b")
            fs.Add("b", "another, larger file");
    };
    RecordingObserver observer({"a", "b"}, "out");
    const Status status = Run(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputChanged);
    EXPECT_EQ(status.error().path, "b");
    EXPECT_FALSE(status.error().partialOutput);
    EXPECT_EQ(fs.log.back(), "discard out");
    EXPECT_EQ(fs.files["out"].bytes, "old");
}

TEST_F(JoinRunTest, StreamOutputIsWrittenInPlaceAndAFailureSaysItHoldsPartOfTheFile)
{
    fs.Add("a", "1234");
    fs.Add("b", "5678");
    fs.Add("log", "earlier line\n");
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
            const NameField expected = MakeNameField(*codec->Encode(names[i]), layout);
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
    for (std::size_t i = 0; i < exact.size(); ++i)
        exact[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : 'a' + i);
    for (const Layout layout : {Layout::Vid, Layout::Snd}) {
        JoinRequest request{std::vector<std::string>{"parts/entry-0", "parts/a (2).txt", "parts/own.name"}, "out",
                            layout, {}};
        request.names = {EntryName{"x/y.Ёж." + std::string(40, 'q'), std::nullopt}, EntryName{"ignored", exact}};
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
    EXPECT_EQ(refused.error().path, "parts/entry-0");
}

struct LimitCase {
    const char* label;
    std::vector<std::uint64_t> sizes;
    Layout layout;
    std::optional<ErrorKind> refusal;  // nothing: the scan accepts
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

constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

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
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes, first);
}

TEST_F(JoinRunTest, SmallInputsReadManyAtATimeGiveEveryByteAndOneStepPerInput)
{
    // More small inputs than one batch holds, in count and in bytes, with inputs too
    // large for a batch between them and some of them kept open from the scan.
    std::vector<std::string> paths;
    std::string data;
    std::vector<std::string> expected{""};
    std::uint64_t total = 0;
    for (int i = 0; i < 600; ++i) {
        paths.push_back("f" + std::to_string(i));
        const std::size_t size = i % 250 == 7 ? 200000 : static_cast<std::size_t>(i % 5) * 3000;
        fs.Add(paths.back(), std::string(size, static_cast<char>('a' + i % 26)));
        data += fs.files[paths.back()].bytes;
        expected.push_back("copied " + std::to_string(i) + " " + std::to_string(size));
        total += size;
    }
    expected.front() = "started 600 " + std::to_string(total);
    expected.push_back("done");
    fs.keepForCopy = 300;
    RecordingObserver observer(paths, "out");
    ASSERT_TRUE(Run(observer).ok());
    EXPECT_EQ(fs.files["out"].bytes.substr(4 + 600 * 44), data);
    EXPECT_EQ(observer.events, expected);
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
    EXPECT_LE(directoryWrites, 4);
    EXPECT_EQ(fs.files["out"].bytes.size(), 4 + 3000 * 44 + 3000u);
}

}  // namespace
}  // namespace varnel::test
