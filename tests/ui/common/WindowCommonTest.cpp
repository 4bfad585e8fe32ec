// What both windows share: the title rule, the error box's full stop, the lines of a
// box, the wording of failed joins, the run as a window starts it, and what the
// handlers decide.

#include "FakeFileSystem.h"
#include "TempDir.h"
#include "TitleRule.h"
#include "WindowActions.h"
#include "WindowJoin.h"
#include "WindowTexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>

namespace varnel {
namespace {

std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

TEST(ApplicationTitle, ComesFromTheProgramFile)
{
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/opt/tools/tool.new.exe", "tool"},
        {"FILEJOIN.EXE", "Filejoin"},
        {"/usr/bin/FileJoin.exe", "Filejoin"},
        {"varnel", "varnel"},
        {"/tmp/.hidden", ""},
        {"/tmp/dir.d/", ""},
#ifdef _WIN32
        {"C:\\Program Files\\VARNEL.EXE", "Varnel"},
        {"C:VARNEL.EXE", "Varnel"},
#else
        {"/tmp/A\\B.exe", "A\\b"},  // a backslash is part of a POSIX name
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitleFromPath(c.path, AsciiLower), c.title) << c.path;
}

TEST(ApplicationTitle, KeepsAWholeFirstCharacterAndLowersTheRest)
{
    std::string lowered;
    const auto record = [&](std::string_view text) {
        lowered = text;
        return std::string("*");
    };
    EXPECT_EQ(ApplicationTitleFromPath("/tmp/ЁЖИК.exe", record), "Ё*");
    EXPECT_EQ(lowered, "ЖИК");
}

TEST(ErrorBoxText, FullStopFollowsTheLastByte)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"File not found", "File not found."}, {"I/O error 32", "I/O error 32."}, {"a/", "a/."},
        {"Сбой", "Сбой."},                     {"Done.", "Done."},               {"Stop!", "Stop!"},
        {"(x)", "(x)"},                        {"a,", "a,"},                     {"a-", "a-"},
        {"a ", "a "},                          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithFullStop(c.text), c.shown) << c.text;
}

TEST(BoxText, EveryKindOfLineBreakEndsALine)
{
    EXPECT_EQ(SplitLines("one\rtwo\r\nthree\nfour"), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(SplitLines("a\r\rb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitLines(kAboutText).size(), 2u);
    EXPECT_EQ(SplitLines(""), std::vector<std::string>{""});
}

TEST(WindowTexts, CountAndFailedJoins)
{
    EXPECT_EQ(CountText(0), "Кол-во: 0");
    EXPECT_EQ(CountText(12345), "Кол-во: 12345");

    const struct {
        ErrorKind kind;
        int code;
        const char* text;
    } cases[] = {
        {ErrorKind::Io, 2, "File not found"},
        {ErrorKind::Io, 5, "File access denied"},
        {ErrorKind::Io, 32, "I/O error 32"},
        {ErrorKind::Io, 101, "Disk full"},
        {ErrorKind::OutputNotCreated, 3, ""},
        {ErrorKind::OutputIsInput, 0, "Выходной файл совпадает с входным: /d/файл"},
        {ErrorKind::InputTooLarge, 0, "Файл больше 4 ГБ: /d/файл"},
        {ErrorKind::InputBeyond4GiB, 0, "Данные файла начинаются дальше 4 ГБ: /d/файл"},
        {ErrorKind::InputChanged, 0, "Файл изменился во время склейки: /d/файл"},
        {ErrorKind::NameNotEncodable, 0, "Имя нельзя записать в кодировке Windows-1251: /d/файл"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinErrorText(Error{c.kind, "/d/файл", c.code, 0}), c.text) << c.text;
}

// A window with nothing drawn: what was asked of its controls, in order, the bar's last
// position and the messages shown.
class BareWindow final : public WindowJoinObserver {
public:
    BareWindow(EntryList& entries, std::string output, Clock clock = &std::chrono::steady_clock::now)
        : WindowJoinObserver(entries, clock), entries_(entries), output_(std::move(output)), clock_(clock)
    {
    }

    // What the window asks for as its list stands now, always in the SND layout.
    JoinRequest Request() const { return WindowRequest(entries_, output_, Layout::Snd); }

    void SetProgressMaximum(std::size_t maximum) override { calls.push_back("max " + std::to_string(maximum)); }
    void SetProgressPosition(std::size_t position) override
    {
        calls.push_back("pos " + std::to_string(position));
        bar = position;
    }
    void RepaintProgress() override { calls.push_back("repaint"); }
    void ShowMessageDialog(const std::string& text) override
    {
        calls.push_back("message " + text);
        messages.push_back(text);
    }
    void HandleMessagesButInput() override { handled.push_back(clock_()); }

    std::vector<std::string> calls;
    std::size_t bar = 99;
    std::vector<std::string> messages;
    std::vector<std::chrono::steady_clock::time_point> handled;

private:
    const EntryList& entries_;
    std::string output_;
    Clock clock_;
};

TEST(JoinFromWindow, RecordsSizesAndWordsFailures)
{
    test::TempDir dir;
    EntryList entries;
    std::unique_ptr<NameCodec> codec;
    BareWindow window(entries, dir / "out.snd");

    // An empty list touches nothing, not even the code page.
    EXPECT_EQ(JoinFromWindow(window.Request(), window, codec), "");
    EXPECT_EQ(codec, nullptr);
    EXPECT_TRUE(window.messages.empty());

    entries.Add(dir.Write("a.txt", "abc"));
    entries.Add(dir.Write("b.bin", "hello"));
    EXPECT_EQ(JoinFromWindow(window.Request(), window, codec), "");
    EXPECT_EQ(window.messages, std::vector<std::string>{"OK"});
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_EQ(window.bar, 0u);
    const std::string joined = test::ReadFile(dir / "out.snd");
    EXPECT_EQ(joined.size(), 4 + 2 * 48 + 8u);

    // A missing input: its error's text, the bar back at 0, the output as it was.
    entries.Remove(0);
    entries.Add(dir / "missing");
    window.bar = 7;
    EXPECT_EQ(JoinFromWindow(window.Request(), window, codec), "File not found");
    EXPECT_EQ(window.bar, 0u);
    EXPECT_EQ(entries[0].path, dir / "b.bin");
    EXPECT_EQ(test::ReadFile(dir / "out.snd"), joined);
}

TEST(JoinFromWindow, DrawsTheBarOneStepPerInputAndEmptiesItWhenTheRunEnds)
{
    // The bar's maximum is the count; each input written moves it one step and paints
    // it; "OK" shows over the full bar, which empties once it is dismissed. A run that
    // fails empties the bar too: once where the copy had moved it, and once more as any
    // failed run does.
    const struct {
        const char* label;
        std::vector<std::string> inputs;
        const char* vanishing;  // removed just before the copy reads it
        std::vector<std::string> calls;
    } cases[] = {
        {"joined", {"a", "b"}, "", {"max 2", "pos 1", "repaint", "pos 2", "repaint", "message OK", "pos 0"}},
        {"failed at the second input", {"a", "b"}, "b", {"max 2", "pos 1", "repaint", "pos 0", "pos 0"}},
        {"failed at the first input", {"a", "b"}, "a", {"max 2", "pos 0"}},
        {"failed in the scan", {"a", "missing"}, "", {"pos 0"}},
    };
    for (const auto& c : cases) {
        test::FakeFileSystem files;
        files.Add("a", "abc");
        files.Add("b", "hello");
        files.beforeCopyOpen = [&](const std::string& path) {
            if (path == c.vanishing)
                files.files.erase(path);
        };
        EntryList entries;
        for (const auto& input : c.inputs)
            entries.Add(input);
        std::unique_ptr<NameCodec> codec;
        BareWindow window(entries, "out");
        JoinFromWindow(window.Request(), window, codec, &files);
        EXPECT_EQ(window.calls, c.calls) << c.label;
        EXPECT_EQ(entries[0].size, 3u) << c.label;
    }
}

// The time the long run below reads: each block read takes 5 ms of it.
std::chrono::steady_clock::time_point slowNow;
std::chrono::steady_clock::time_point SlowClock() { return slowNow; }

TEST(JoinFromWindow, HandlesTheWindowsMessagesDuringALongRunButNotAfterEveryBlock)
{
    test::FakeFileSystem files;
    files.Add("in", std::string(40 * kCopyBufferSize, 'x'));
    files.onRead = [] { slowNow += std::chrono::milliseconds(5); };
    EntryList entries;
    entries.Add("in");
    std::unique_ptr<NameCodec> codec;
    BareWindow window(entries, "out", &SlowClock);

    EXPECT_EQ(JoinFromWindow(window.Request(), window, codec, &files), "");
    EXPECT_EQ(files.files["out"].bytes.size(), 4 + 48 + 40 * kCopyBufferSize);
    // The run takes 200 ms of its clock, so the window looked at its messages during it,
    // and never sooner than the interval after it last did.
    ASSERT_GE(window.handled.size(), 2u);
    for (std::size_t i = 1; i < window.handled.size(); ++i)
        EXPECT_GE(window.handled[i] - window.handled[i - 1], WindowJoinObserver::kMessagesInterval) << i;
}

std::vector<std::string> Paths(const EntryList& entries)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < entries.Count(); ++i)
        paths.push_back(entries[i].path);
    return paths;
}

TEST(WindowActions, AddTakesTheDialogsPathsInOrderUntilTheListBoxRefusesOne)
{
    WindowActions actions;
    EXPECT_EQ(actions.CountText(), "Кол-во: 0");
    std::vector<std::size_t> shown;
    const auto takeAll = [&](std::size_t index) {
        shown.push_back(index);
        return true;
    };
    EXPECT_EQ(actions.Add({"/d/c", "/d/a"}, takeAll), std::nullopt);
    EXPECT_EQ(actions.Add({"/d/b", "/d/a"}, takeAll), std::nullopt);
    EXPECT_EQ(Paths(actions.Entries()), (std::vector<std::string>{"/d/c", "/d/a", "/d/b", "/d/a"}));
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, 1, 0, 1}));
    EXPECT_EQ(actions.Entries()[3].size, 0u);
    EXPECT_EQ(actions.CountText(), "Кол-во: 4");

    // The box refuses the second of three: the first stays, the third is not offered.
    shown.clear();
    const auto refuseSecond = [&](std::size_t index) {
        shown.push_back(index);
        return index != 1;
    };
    EXPECT_EQ(actions.Add({"/d/x", "/d/y", "/d/z"}, refuseSecond), std::optional<std::string>("Unable to insert a line"));
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(actions.Entries().Count(), 5u);
    EXPECT_EQ(actions.Entries()[4].path, "/d/x");
    EXPECT_EQ(actions.CountText(), "Кол-во: 5");
}

TEST(WindowActions, DeleteTakesOnlyTheSelectedEntry)
{
    const struct {
        const char* label;
        std::size_t entries;
        std::optional<std::size_t> selected;
        std::optional<std::size_t> deleted;
        std::vector<std::string> left;
    } cases[] = {
        {"empty list", 0, std::nullopt, std::nullopt, {}},
        {"empty list, a stale row", 0, 0, std::nullopt, {}},
        {"nothing selected", 3, std::nullopt, std::nullopt, {"0", "1", "2"}},
        {"the first", 3, 0, 0, {"1", "2"}},
        {"the middle", 3, 1, 1, {"0", "2"}},
        {"the last", 3, 2, 2, {"0", "1"}},
        {"a row beyond the list", 3, 3, std::nullopt, {"0", "1", "2"}},
    };
    for (const auto& c : cases) {
        WindowActions actions;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.entries; ++i)
            paths.push_back(std::to_string(i));
        actions.Add(paths, [](std::size_t) { return true; });
        EXPECT_EQ(actions.Delete(c.selected), c.deleted) << c.label;
        EXPECT_EQ(Paths(actions.Entries()), c.left) << c.label;
        EXPECT_EQ(actions.CountText(), CountText(c.left.size())) << c.label;
    }
}

TEST(WindowActions, JoinStartsOnlyWithEntriesAndWordsWhatFailed)
{
    test::FakeFileSystem files;
    files.Add("/d/a", "abc");
    files.Add("/d/b", "hello");
    files.Add("/d/out", "old");
    WindowActions actions;
    BareWindow window(actions.Entries(), "");

    // An empty list: no run, nothing shown, the bar as it was.
    EXPECT_FALSE(actions.CanJoin());
    EXPECT_EQ(actions.Join("/d/out", Layout::Vid, window, &files), std::nullopt);
    EXPECT_TRUE(files.log.empty());
    EXPECT_EQ(window.bar, 99u);

    actions.Add({"/d/a", "/d/b"}, [](std::size_t) { return true; });
    EXPECT_TRUE(actions.CanJoin());
    const struct {
        const char* output;
        Layout layout;
        std::optional<std::string> text;
    } runs[] = {
        {"/d/b", Layout::Vid, "Выходной файл совпадает с входным: /d/b"},
        {"/d/out", Layout::Snd, std::nullopt},
    };
    for (const auto& run : runs) {
        window.bar = 7;
        EXPECT_EQ(actions.Join(run.output, run.layout, window, &files), run.text) << run.output;
        EXPECT_EQ(window.bar, 0u) << run.output;
    }
    EXPECT_EQ(files.files["/d/out"].bytes.size(), 4 + 2 * 48 + 8u);
    EXPECT_EQ(actions.Entries()[0].size, 3u);
    EXPECT_EQ(actions.Entries()[1].size, 5u);
    EXPECT_EQ(window.messages, std::vector<std::string>{"OK"});

    // An output that cannot be created ends the run without a word.
    files.failCreate = IoCode::InvalidFilename;
    EXPECT_EQ(actions.Join("", Layout::Vid, window, &files), std::nullopt);
    EXPECT_EQ(window.messages.size(), 1u);
}

}  // namespace
}  // namespace varnel
