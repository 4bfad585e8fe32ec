// The Windows file layer on real files: Windows' own error codes, sharing, an output
// that replaces the old file only on success and keeps its attributes, the same-file
// guard, and names outside ASCII; and reading joined files back: reads at offsets, and
// a folder whose files take their names only when complete.

#include "varnel/FileSystem.h"
#include "varnel/JoinRun.h"
#include "platform/FileSystemContract.h"
#include "RecordingObserver.h"
#include "TempDir.h"
#include "win32/Errors.h"
#include "varnel/win32/Utf16.h"
#include "win32/ZoneMark.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>

namespace varnel::test {
namespace {

using testing::ElementsAre;

// Drives the file layer against real files and compares its answers with literal Windows error
// numbers. The shared contract suite reaches the layer through Win32Setup, while the other tests
// call DefaultFileSystem directly or run whole joins through a RecordingObserver. Each test on
// real files first arranges a situation by other means, such as a foreign handle, an attribute, a
// hard link or a very long path, then checks the returned status and usually what is left on disk.
// Paths stay UTF-8 strings throughout and are widened only for direct Windows calls.
std::wstring Wide(const std::string& utf8)
{
    // Takes the value without checking it, so callers must pass valid UTF-8. The malformed
    // "bad\xff" used further down goes straight to the file layer and never through here.
    return win32::Widen(utf8).value();
}

// Another program's handle on a file.
class OtherHandle {
public:
    // OPEN_EXISTING means this never creates the file, so a missing path leaves the handle
    // invalid. Share 0 shuts out other opens for reading or writing for as long as the object
    // lives.
    OtherHandle(const std::string& path, DWORD access, DWORD share)
        : handle_(::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~OtherHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    // The destructor closes the handle, so a copy would close it a second time.
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null. Tests check this first,
    // because without a real handle the sharing conflict they expect would not arise.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The Windows layer on real files, in a fresh folder of the temporary folder.
class Win32Setup final : public FileSystemSetup {
public:
    FileSystem& Files() override { return DefaultFileSystem(); }
    std::string Folder() override { return Utf8Of(dir_.path()); }
    std::string PathOf(const std::string& name) override { return dir_ / name; }
    void Put(const std::string& name, const std::string& bytes) override { dir_.Write(name, bytes); }
    std::optional<std::string> Get(const std::string& name) override
    {
        // The member PathOf hides the free function of the same name, hence the qualifier. A
        // missing name or a folder gives nullopt, which keeps "no such file" apart from a file
        // that is empty.
        if (!std::filesystem::is_regular_file(test::PathOf(dir_ / name)))
            return std::nullopt;
        return ReadFile(dir_ / name);
    }
    std::vector<std::string> Names() override { return dir_.Names(); }
    // Windows' own number for a name it cannot take.
    int InvalidNameCode() override { return ERROR_INVALID_NAME; }

private:
    // Owned by the setup, so the files last exactly as long as the setup does.
    TempDir dir_;
};

std::unique_ptr<FileSystemSetup> MakeWin32Setup()
{
    return std::make_unique<Win32Setup>();
}

// Passes the factory's address rather than a finished setup, so each call to it yields a setup
// with a folder of its own.
INSTANTIATE_TEST_SUITE_P(Win32, FileSystemContract, testing::Values(&MakeWin32Setup));

// On failure Windows returns INVALID_FILE_ATTRIBUTES, which has all bits set. A missing file
// therefore cannot pass a "not hidden" check, but it would pass a "hidden" one, so read the file
// first when testing that a bit is set.
DWORD Attributes(const std::string& path)
{
    return ::GetFileAttributesW(Wide(path).c_str());
}

// GoogleTest builds a new fixture object for each test, so no files carry over from one test to
// the next.
class Win32FileSystemTest : public testing::Test {
protected:
    Status Join(RecordingObserver& observer) { return observer.Run(DefaultFileSystem(), *codec); }

    // The joined file of one input "a.txt" holding "abc".
    static std::string JoinedA() { return std::string("\x01\0\0\0a.txt", 9) + std::string(35, '\0') + std::string("\x30\0\0\0abc", 7); }

    TempDir dir;
    std::unique_ptr<NameCodec> codec = NameCodec::Open();
};

TEST(Win32Codes, AreWindowsOwnExceptBothDiskFullErrors)
{
    // The two disk-full errors have different numbers in Windows, 112 and 39, yet both must come
    // out as 101. The other codes pass through unchanged.
    for (const auto& [error, code] : {std::pair{ERROR_FILE_NOT_FOUND, 2}, std::pair{ERROR_PATH_NOT_FOUND, 3},
                                      std::pair{ERROR_TOO_MANY_OPEN_FILES, 4}, std::pair{ERROR_ACCESS_DENIED, 5},
                                      std::pair{ERROR_SHARING_VIOLATION, 32}, std::pair{ERROR_DISK_FULL, 101},
                                      std::pair{ERROR_HANDLE_DISK_FULL, 101}}) {
        EXPECT_EQ(win32::IoCodeFor(error), code) << error;
    }
    EXPECT_EQ(IoErrorText(32), "I/O error 32");
}

TEST_F(Win32FileSystemTest, ScanRefusesWhatIsNotAFileOnADisk)
{
    const std::string file = dir.Write("file", "x");
    struct Case {
        std::string path;
        int code;
    };
    // An empty path counts as path not found (3), a folder and the NUL device as access denied
    // (5). The byte 0xFF can never occur in UTF-8, so that name is invalid (123).
    for (const Case& c : {Case{dir / "missing", 2}, Case{dir / "no-folder\\x", 3}, Case{"", 3},
                          Case{Utf8Of(dir.path()), 5}, Case{"NUL", 5}, Case{"bad\xff", 123}}) {
        const InputScan scanned = ScanOne(DefaultFileSystem(), c.path);
        ASSERT_FALSE(scanned.status.ok()) << c.path;
        EXPECT_EQ(scanned.status.error().code, c.code) << c.path;
        // The error carries the path just as the caller gave it, even when it is empty or
        // malformed.
        EXPECT_EQ(scanned.status.error().path, c.path);
    }
}

TEST_F(Win32FileSystemTest, ScanSharesButCopyDoesNot)
{
    const std::string a = dir.Write("a.txt", "abc");
    const std::string out = dir.Write("out", "old");
    {
        // Another program writing the input: its size can be learnt, its bytes not taken.
        OtherHandle writer(a, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        // This handle shares both reading and writing, so the sharing violation (32) below comes
        // from the join's own open, which does not put up with a writer. The handle closes at the
        // end of the block, which is what lets the second join succeed.
        ASSERT_TRUE(writer.valid());
        EXPECT_TRUE(ScanOne(DefaultFileSystem(), a).status.ok());

        RecordingObserver observer({a}, out);
        const Status status = Join(observer);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, 32);
        EXPECT_EQ(status.error().path, a);
        EXPECT_EQ(ReadFile(out), "old");
        // A failed join must also clear away whatever it wrote on the side, leaving just the two
        // original files.
        EXPECT_THAT(dir.Names(), ElementsAre("a.txt", "out"));
    }
    // A read-only input joins once nobody else holds it.
    ASSERT_TRUE(::SetFileAttributesW(Wide(a).c_str(), FILE_ATTRIBUTE_READONLY));
    RecordingObserver observer({a}, out);
    ASSERT_TRUE(Join(observer).ok());
    EXPECT_EQ(ReadFile(out), JoinedA());
    ::SetFileAttributesW(Wide(a).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32FileSystemTest, CopyRefusesAnythingButTheScannedFile)
{
    const std::string a = dir.Write("a.txt", "abc");
    const InputScan scanned = ScanOne(DefaultFileSystem(), a);
    ASSERT_TRUE(scanned.status.ok());
    const FileId id = scanned.id;

    EXPECT_TRUE(DefaultFileSystem().OpenForCopy(a, id, 3).ok());
    // Shorter than its entry promises.
    EXPECT_EQ(DefaultFileSystem().OpenForCopy(a, id, 4).error().kind, ErrorKind::InputChanged);
    // Another file moved over it, with the same size.
    const std::string b = dir.Write("b.txt", "xyz");
    ASSERT_TRUE(::MoveFileExW(Wide(b).c_str(), Wide(a).c_str(), MOVEFILE_REPLACE_EXISTING));
    // Path and size both still match here, so only the file id taken by the scan can give the swap
    // away.
    EXPECT_EQ(DefaultFileSystem().OpenForCopy(a, id, 3).error().kind, ErrorKind::InputChanged);
}

TEST_F(Win32FileSystemTest, ReplacementKeepsTheOldFilesAttributesAndLeavesNothingAside)
{
    const std::string a = dir.Write("a.txt", "abc");
    const std::string hidden = dir.Write("hidden.vid", "old");
    ASSERT_TRUE(::SetFileAttributesW(Wide(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    RecordingObserver replace({a}, hidden);
    ASSERT_TRUE(Join(replace).ok());
    EXPECT_EQ(ReadFile(hidden), JoinedA());
    // The join put new content under this name, so the attributes have to be carried over from the
    // old file. Masking ignores other bits the file system may set.
    EXPECT_EQ(Attributes(hidden) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});

    // A new output is an ordinary file, not hidden like the file it was written as.
    RecordingObserver create({a}, dir / "new.vid");
    ASSERT_TRUE(Join(create).ok());
    EXPECT_EQ(Attributes(dir / "new.vid") & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_THAT(dir.Names(), ElementsAre("a.txt", "hidden.vid", "new.vid"));
}

TEST_F(Win32FileSystemTest, AnOutputThatCannotBeWrittenIsLeftAlone)
{
    const std::string a = dir.Write("a.txt", "abc");
    const std::string readOnly = dir.Write("ro.vid", "old");
    // The attribute is taken off again at the end of the test, because a plain delete fails on a
    // read-only file.
    ASSERT_TRUE(::SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string held = dir.Write("held.vid", "old");
    // Opened with share 0 and kept to the end of the test, so replacing held.vid fails with 32. It
    // also keeps the test from reading that file, which is why only the read-only one has its
    // content checked below.
    OtherHandle other(held, GENERIC_READ, 0);
    ASSERT_TRUE(other.valid());

    for (const auto& [out, code] : {std::pair{readOnly, 5}, std::pair{held, 32},
                                    std::pair{dir / "no-folder\\out", 3}, std::pair{Utf8Of(dir.path()), 5}}) {
        RecordingObserver observer({a}, out);
        const Status status = Join(observer);
        ASSERT_FALSE(status.ok()) << out;
        EXPECT_EQ(status.error().kind, ErrorKind::OutputNotCreated) << out;
        EXPECT_EQ(status.error().code, code) << out;
    }
    EXPECT_EQ(ReadFile(readOnly), "old");
    EXPECT_THAT(dir.Names(), ElementsAre("a.txt", "held.vid", "ro.vid"));
    ::SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32FileSystemTest, OutputNamingAnInputAnyWayIsRefused)
{
    const std::string a = dir.Write("a.txt", "abc");
    // A hard link is a second name for the same file, so comparing path text cannot reveal that
    // output and input are one.
    ASSERT_TRUE(::CreateHardLinkW(Wide(dir / "link.txt").c_str(), Wide(a).c_str(), nullptr));
    std::string otherSpelling = a;
    for (char& c : otherSpelling) {
        if (c == '\\')
            c = '/';
    }
    // "a.txt" is five characters long, so size() - 5 is the position of its "a". With the slashes
    // turned as well, the path differs in spelling but still names the input, as Windows ignores
    // case here by default.
    otherSpelling.replace(otherSpelling.size() - 5, 1, "A");

    for (const std::string& out : {dir / "link.txt", otherSpelling}) {
        RecordingObserver observer({a}, out);
        const Status status = Join(observer);
        ASSERT_FALSE(status.ok()) << out;
        EXPECT_EQ(status.error().kind, ErrorKind::OutputIsInput) << out;
        EXPECT_EQ(ReadFile(a), "abc");
    }
}

TEST_F(Win32FileSystemTest, CyrillicAndLongPathsJoin)
{
    std::string folder = dir / "Папка";
    // Deep enough that the whole path passes the old 260-character limit.
    while (folder.size() < 300)
        folder += "\\0123456789abcdef";
    // The test's own file calls need the long-path prefix; the program must not.
    const std::string longForm = "\\\\?\\" + folder;
    std::filesystem::create_directories(PathOf(longForm));
    std::ofstream(PathOf(longForm + "\\Привет.txt"), std::ios::binary) << "abc";

    RecordingObserver observer({folder + "\\Привет.txt"}, folder + "\\out.vid");
    ASSERT_TRUE(Join(observer).ok());
    const std::string joined = ReadFile(longForm + "\\out.vid");
    // The stored name is in a single-byte Cyrillic code page, not UTF-8: six bytes for the
    // letters, four for ".txt" and one zero of padding make 11. It starts at 4, after the count,
    // and the content starts at 48.
    EXPECT_EQ(joined.substr(4, 11), std::string("\xCF\xF0\xE8\xE2\xE5\xF2.txt\0", 11));
    EXPECT_EQ(joined.substr(48), "abc");
}

TEST_F(Win32FileSystemTest, AFullDiskReadsDiskFull)
{
    // Wine shows the machine's root as drive Z:, and its /dev/full fails every write.
    if (!OtherHandle("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid())
        GTEST_SKIP() << "no device that is always full";
    const std::string a = dir.Write("a.txt", std::string(100000, 'x'));
    RecordingObserver observer({a}, "Z:\\dev\\full");
    const Status status = Join(observer);
    ASSERT_FALSE(status.ok());
    // The caller sees the program's own disk-full code, not the number Windows gave.
    EXPECT_EQ(status.error().code, IoCode::DiskFull);
}

TEST_F(Win32FileSystemTest, PendingOutputIsRemovedWhenInterrupted)
{
    auto created = DefaultFileSystem().CreateOutput(dir / "out");
    ASSERT_TRUE(created.ok());
    // The count of 4 leaves out the literal's terminating zero.
    ASSERT_TRUE(created.value()->Write(std::as_bytes(std::span("data", 4))).ok());
    // Takes no argument, so it finds the unfinished output through state that CreateOutput left
    // behind. The output object is still alive at this point, and the Discard that follows must
    // cope with its file being gone already.
    RemovePendingOutput();
    created.value()->Discard();
    EXPECT_TRUE(dir.Names().empty());

    // Once committed the output is the user's: an interruption afterwards keeps it.
    auto committed = DefaultFileSystem().CreateOutput(dir / "out");
    ASSERT_TRUE(committed.ok());
    // Nothing was written, so this also shows that an empty output can be committed.
    ASSERT_TRUE(committed.value()->Commit().ok());
    RemovePendingOutput();
    EXPECT_THAT(dir.Names(), ElementsAre("out"));
}

TEST_F(Win32FileSystemTest, ReadsBackAtOffsetsWhileOthersMayWriteAndRefusesWhatIsNoFile)
{
    const std::string file = dir.Write("f", "0123456789");
    auto opened = DefaultFileSystem().OpenReadable(file);
    ASSERT_TRUE(opened.ok());
    ReadableFile& readable = *opened.value();
    EXPECT_EQ(readable.Size(), 10U);
    std::array<char, 4> buffer{};
    const auto bytes = std::as_writable_bytes(std::span(buffer));
    // With a 4-byte buffer, offset 6 reads exactly to the end, offset 8 gets just the 2 bytes
    // left, and offset 20 lies past the end and gives 0 bytes without an error. Going back from 6
    // to 1 shows that a read does not depend on the one before.
    for (const auto& [offset, count, text] : {std::tuple{6U, 4U, "6789"}, std::tuple{1U, 4U, "1234"},
                                              std::tuple{8U, 2U, "89"}, std::tuple{20U, 0U, ""}}) {
        auto read = readable.ReadAt(offset, bytes);
        ASSERT_TRUE(read.ok()) << offset;
        EXPECT_EQ(read.value(), count) << offset;
        // Only the count returned is compared, since after a short read the rest of the buffer
        // still holds older bytes.
        EXPECT_EQ(std::string(buffer.data(), read.value()), text) << offset;
    }
    // A reader locks nobody out.
    EXPECT_TRUE(OtherHandle(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());

    for (const auto& [path, code] : {std::pair{dir / "missing", 2}, std::pair{std::string(), 3},
                                     std::pair{Utf8Of(dir.path()), 5}, std::pair{std::string("NUL"), 5},
                                     std::pair{std::string("bad\xff"), 123}}) {
        auto failed = DefaultFileSystem().OpenReadable(path);
        ASSERT_FALSE(failed.ok()) << path;
        EXPECT_EQ(failed.error().code, code) << path;
        EXPECT_EQ(failed.error().path, path);
    }
}

// What the contract leaves to Windows: names outside ASCII, in the errors too, files
// that are not hidden once in place, names Windows would misread, the folder's errors.
TEST_F(Win32FileSystemTest, FolderFilesTakeWindowsNamesOnly)
{
    const std::string out = dir / "out";
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(out)));
    auto opened = DefaultFileSystem().OpenFolder(out);
    ASSERT_TRUE(opened.ok());
    Folder& folder = *opened.value();
    // Directory iteration has no guaranteed order, so the names are sorted before they are
    // compared.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(out)))
            found.push_back(Utf8Of(entry.path().filename()));
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto write = [&](const std::string& name, const std::string& bytes) {
        auto created = folder.MakeFile(name, Placing::NeverReplace);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns a Status.
        EXPECT_TRUE(created.ok()) << name;
        EXPECT_TRUE(created.value()->Write(std::as_bytes(std::span(bytes))).ok());
        return created.value()->Commit();
    };

    EXPECT_FALSE(folder.Contains("Привет.txt").value());
    ASSERT_TRUE(write("Привет.txt", "first").ok());
    EXPECT_EQ(ReadFile(out + "\\Привет.txt"), "first");
    EXPECT_TRUE(folder.Contains("Привет.txt").value());
    EXPECT_EQ(Attributes(out + "\\Привет.txt") & FILE_ATTRIBUTE_HIDDEN, 0U);

    // MakeFile is expected to succeed even though the name is taken. The clash is reported by
    // Commit, and the first file's content stays.
    const Status refused = write("Привет.txt", "second");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::TargetExists);
    EXPECT_EQ(refused.error().path, out + "\\Привет.txt");
    EXPECT_EQ(ReadFile(out + "\\Привет.txt"), "first");

    // Names Windows would read as another file or a device are no files of this folder.
    for (const char* name : {"CON", "nul.txt", "a:b", "end.", "a\\b", ".."}) {
        // Placing::Replace rules out an existing file as the reason for refusal. CON and nul.txt
        // mean devices, "a:b" a stream of a, "end." loses its dot, and the last two lead out of
        // the folder or into a subfolder.
        auto created = folder.MakeFile(name, Placing::Replace);
        ASSERT_FALSE(created.ok()) << name;
        EXPECT_EQ(created.error().code, 123) << name;
    }
    EXPECT_THAT(names(), ElementsAre("Привет.txt"));

    // 267 is ERROR_DIRECTORY: the path exists but is a file, which is told apart from a missing
    // folder (2).
    for (const auto& [path, code] : {std::pair{dir / "missing", 2}, std::pair{out + "\\Привет.txt", 267}}) {
        auto failed = DefaultFileSystem().OpenFolder(path);
        ASSERT_FALSE(failed.ok()) << path;
        EXPECT_EQ(failed.error().code, code) << path;
    }
}

TEST_F(Win32FileSystemTest, FolderBeyondTheOldPathLimitTakesFiles)
{
    std::string folder = dir / "Папка";
    // Each step adds 17 characters. size() counts UTF-8 bytes, in which the Cyrillic folder name
    // takes 10 for its 5 letters, so stopping at 300 leaves room above the limit of 260.
    while (folder.size() < 300)
        folder += "\\0123456789abcdef";
    const std::string longForm = "\\\\?\\" + folder;
    std::filesystem::create_directories(PathOf(longForm));

    auto opened = DefaultFileSystem().OpenFolder(folder);
    ASSERT_TRUE(opened.ok()) << opened.error().code;
    auto created = opened.value()->MakeFile("Привет.txt", Placing::NeverReplace);
    ASSERT_TRUE(created.ok()) << created.error().code;
    ASSERT_TRUE(created.value()->Write(std::as_bytes(std::span("abc", 3))).ok());
    ASSERT_TRUE(created.value()->Commit().ok());
    EXPECT_EQ(ReadFile(longForm + "\\Привет.txt"), "abc");
}

// A downloaded joined file's mark goes with every file extracted from it. Wine keeps no
// named streams and takes "a:Zone.Identifier" for a file name of its own: there a file
// of that name is no mark, and marked files are made without one, leaving no such file.
TEST_F(Win32FileSystemTest, FilesOfAMarkedFolderCarryTheZoneMarkWhereStreamsAreKept)
{
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const std::string joined = dir.Write("joined.vid", JoinedA());
    // Where named streams exist this writes a stream of joined.vid. Elsewhere it makes a separate
    // file with the colon in its name, which the listing below expects.
    std::ofstream(PathOf(joined + ":Zone.Identifier"), std::ios::binary) << mark;
    const bool streams = [&] {
        // A folder can only be opened with FILE_FLAG_BACKUP_SEMANTICS. Access 0 is enough for
        // asking about the file system.
        const HANDLE folder = ::CreateFileW(Wide(Utf8Of(dir.path())).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        const bool keeps = win32::KeepsNamedStreams(folder);
        ::CloseHandle(folder);
        return keeps;
    }();

    auto readable = DefaultFileSystem().OpenReadable(joined);
    ASSERT_TRUE(readable.ok());
    EXPECT_EQ(readable.value()->ZoneMark(), streams ? std::optional(mark) : std::nullopt);

    const std::string out = dir / "out";
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(out)));
    auto folder = DefaultFileSystem().OpenFolder(out);
    ASSERT_TRUE(folder.ok());
    // Made before MarkNewFiles is called, to show that the mark applies only to files made
    // afterwards.
    auto unmarked = folder.value()->MakeFile("unmarked.txt", Placing::NeverReplace);
    ASSERT_TRUE(unmarked.ok());
    ASSERT_TRUE(unmarked.value()->Commit().ok());
    folder.value()->MarkNewFiles(mark);
    // The order matters: the first round creates a.txt and the second replaces it. The other way
    // round, NeverReplace would meet an existing file and be refused.
    for (const Placing placing : {Placing::NeverReplace, Placing::Replace}) {
        auto created = folder.value()->MakeFile("a.txt", placing);
        ASSERT_TRUE(created.ok());
        ASSERT_TRUE(created.value()->Write(std::as_bytes(std::span("abc", 3))).ok());
        ASSERT_TRUE(created.value()->Commit().ok());
    }
    EXPECT_EQ(ReadFile(out + "\\a.txt"), "abc");
    if (!streams) {
        EXPECT_THAT(dir.Names(), ElementsAre("joined.vid", "joined.vid:Zone.Identifier", "out"));
        std::vector<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(out)))
            made.push_back(Utf8Of(entry.path().filename()));
        std::sort(made.begin(), made.end());
        EXPECT_THAT(made, ElementsAre("a.txt", "unmarked.txt"));
        // Skipping also leaves the test, so the stream checks below run only where streams are
        // kept.
        GTEST_SKIP() << "this file system keeps no named streams: only checked that none was made or read";
    }
    // This is the file from the second round, so the mark must survive a replacement too.
    EXPECT_EQ(ReadFile(out + "\\a.txt:Zone.Identifier"), mark);
    EXPECT_EQ(ReadFile(out + "\\unmarked.txt:Zone.Identifier"), "");
}

}  // namespace
}  // namespace varnel::test
