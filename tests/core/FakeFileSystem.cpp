/*
 * Keeps files as records in one map from path to bytes, and hands out inputs, outputs and folders
 * that refer back to that map, so they must not outlive the file system. An input reads from a
 * copy taken when it was opened. An output gathers bytes of its own and changes the map at Commit,
 * except for a stream, whose writes land there directly. A FileId here is 1 with the record's
 * inode, and a commit takes a fresh inode, which lets OpenForCopy tell a replaced file from the
 * scanned one.
 */
#include "FakeFileSystem.h"

#include "varnel/FileNameRules.h"
#include "varnel/InputsOneByOne.h"
#include "MemoryFile.h"

#include <algorithm>
#include <cstring>

namespace varnel::test {

namespace {

class FakeInput final : public InputFile {
public:
    FakeInput(FakeFileSystem& fs, std::string path, const FakeFile& file)
        : fs_(fs), path_(std::move(path)), bytes_(file.bytes),
          size_(file.claimedSize.value_or(file.bytes.size())), id_{1, file.inode}
    {
    }
    ~FakeInput() override
    {
        // Only an input that took a place gives one back; otherwise the unsigned count could wrap
        // below zero.
        if (kept_)
            --fs_.keptOpen;
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;
    // Kept open from the scan for the copy, while the file system allows.
    bool Keep()
    {
        // With keepForCopy at 1, the first input is kept (0 < 1) and the next refused (1 < 1)
        // until the first is destroyed. Closing frees no place.
        kept_ = fs_.keptOpen < fs_.keepForCopy;
        fs_.keptOpen += kept_ ? 1 : 0;
        return kept_;
    }
    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }
    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override
    {
        // Logs the size asked for, not the bytes delivered, so a read at the end of the file shows
        // up too.
        fs_.log.push_back("read " + std::to_string(buffer.size()));
        if (fs_.onRead)
            fs_.onRead();
        // The position never passes the end, so the subtraction cannot wrap; at the end n is 0. A
        // claimed size plays no part here.
        const std::size_t n = std::min(buffer.size(), bytes_.size() - position_);
        std::memcpy(buffer.data(), bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    Status Close() override
    {
        fs_.log.push_back("close " + path_);
        return {};
    }

private:
    FakeFileSystem& fs_;
    std::string path_;
    std::string bytes_;
    std::uint64_t size_;
    FileId id_;
    std::size_t position_ = 0;
    bool kept_ = false;
};

class FakeOutput final : public OutputFile {
public:
    // A folder's file made with NeverReplace fails its commit when the name is taken.
    FakeOutput(FakeFileSystem& fs, std::string path, bool replace = true)
        : fs_(fs), path_(std::move(path)), stream_(fs.streams.contains(path_)), replace_(replace)
    {
        // Remembers the file that stood here when the output was made; a later commit does not
        // change it.
        if (const auto found = fs.files.find(path_); found != fs.files.end())
            target_ = FileId{1, found->second.inode};
    }
    Status Write(std::span<const std::byte> data) override
    {
        fs_.log.push_back("write " + std::to_string(data.size()));
        // A write that would pass the limit is refused whole. The count belongs to this output:
        // with a limit of 4, writes of 3 and 1 pass, and one more byte fails.
        if (fs_.failWriteAfter && written_ + data.size() > *fs_.failWriteAfter)
            return Error{ErrorKind::Io, path_, IoCode::DiskFull, 0};
        (stream_ ? fs_.files[path_].bytes : bytes_).append(reinterpret_cast<const char*>(data.data()), data.size());
        written_ += data.size();
        return {};
    }
    Status Commit() override
    {
        fs_.log.push_back("commit " + path_);
        // Checked at commit, so a file that took the name after this output was made is also found
        // and left as it was.
        if (!replace_ && fs_.files.contains(path_))
            return Error{ErrorKind::TargetExists, path_, 0, 0};
        if (!stream_) {
            // Written aside and renamed into place: a new file under the old name.
            FakeFile& placed = fs_.files[path_];
            placed.bytes = std::move(bytes_);
            placed.claimedSize.reset();
            placed.inode = fs_.NewInode();
            ++placed.times.modified;
        }
        return {};
    }
    // Bytes not committed never reached the map, so there is nothing to remove; what a stream has
    // written stays.
    void Discard() override { fs_.log.push_back("discard " + path_); }
    bool WroteInPlace() const override { return stream_ && written_ > 0; }
    std::optional<FileId> Target() const override { return target_; }

private:
    FakeFileSystem& fs_;
    std::string path_;
    bool stream_;
    bool replace_;
    std::optional<FileId> target_;
    std::string bytes_;
    std::uint64_t written_ = 0;
};

class FakeFolder final : public Folder {
public:
    FakeFolder(FakeFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    // A folder is any path prefix of a file.
    ErrorOr<NameInFolder> Lookup(const std::string& name) override
    {
        const std::string path = Path(name);
        if (const auto found = fs_.files.find(path); found != fs_.files.end())
            return NameInFolder{NameInFolder::Kind::File, FileId{1, found->second.inode}};
        // The keys are sorted, so the first one not below "out/c/" shows whether any path lies
        // under it. The slash keeps "out/cd" from making "out/c" a folder.
        const auto after = fs_.files.lower_bound(path + "/");
        if (after != fs_.files.end() && after->first.starts_with(path + "/"))
            return NameInFolder{NameInFolder::Kind::Folder, {}};
        return NameInFolder{};
    }
    ErrorOr<bool> NamesIgnoreCase() override { return fs_.foldersIgnoreCase; }
    ErrorOr<std::unique_ptr<OutputFile>> MakeFile(const std::string& name, Placing placing) override
    {
        if (!IsSinglePathComponent(name))
            return Error{ErrorKind::Io, path_ + "/" + name, IoCode::InvalidFilename, 0};
        // Unlike CreateOutput, this logs nothing and consults neither beforeCreate nor failCreate.
        return std::unique_ptr<OutputFile>(
            std::make_unique<FakeOutput>(fs_, Path(name), placing != Placing::NeverReplace));
    }

private:
    // Where the folder ignores case, a name finds the file that another spelling made.
    std::string Path(const std::string& name) const
    {
        const std::string path = path_ + "/" + name;
        if (fs_.foldersIgnoreCase) {
            // Compares whole paths and returns the stored spelling: with "out/A.TXT" present,
            // "a.txt" leads to that record, so a replacement keeps the old name.
            for (const auto& [stored, file] : fs_.files) {
                if (UpperCaseName(stored) == UpperCaseName(path))
                    return stored;
            }
        }
        return path;
    }

    FakeFileSystem& fs_;
    std::string path_;
};

}  // namespace

void FakeFileSystem::Add(const std::string& path, std::string bytes)
{
    // Adding a path again replaces its whole record, inode included, so it counts as another file.
    files[path] = FakeFile{std::move(bytes), std::nullopt, nextInode_++, {}};
}

void FakeFileSystem::AddSized(const std::string& path, std::uint64_t size)
{
    // Such a file reports the given size but holds no bytes, so its first read returns 0.
    files[path] = FakeFile{{}, size, nextInode_++, {}};
}

ErrorOr<std::unique_ptr<InputFile>> FakeFileSystem::Open(const std::string& path, const char* verb)
{
    // Logged before the lookup, so an attempt to open a missing file leaves its line as well.
    log.push_back(std::string(verb) + " " + path);
    const auto found = files.find(path);
    if (found == files.end())
        return Error{ErrorKind::Io, path, IoCode::FileNotFound, 0};
    return std::unique_ptr<InputFile>(std::make_unique<FakeInput>(*this, path, found->second));
}

ErrorOr<std::unique_ptr<InputFile>> FakeFileSystem::OpenForScan(const std::string& path)
{
    if (const auto failure = failScanOpen.find(path); failure != failScanOpen.end()) {
        log.push_back("scan " + path);
        return Error{ErrorKind::Io, path, failure->second, 0};
    }
    return Open(path, "scan");
}

void FakeFileSystem::ScanInputs(std::span<InputScan> scans)
{
    // The cast holds because OpenForScan hands out no InputFile but FakeInput.
    ScanOneByOne(
        scans, [this](const std::string& path) { return OpenForScan(path); },
        [](InputFile& file) { return static_cast<FakeInput&>(file).Keep(); });
}

void FakeFileSystem::ReadInputs(std::span<InputRead> reads)
{
    ReadOneByOne(reads, *this);
}

ErrorOr<std::unique_ptr<InputFile>> FakeFileSystem::OpenForCopy(const std::string& path, FileId scannedId,
                                                                 std::uint64_t scannedSize)
{
    // Runs before the lookup, so that a file the hook replaces or removes is judged as it stands
    // afterwards.
    if (beforeCopyOpen)
        beforeCopyOpen(path);
    const auto found = files.find(path);
    // Another inode or a smaller size means a changed input; growth passes. After a scan of 10
    // bytes, 9 are refused and 12 accepted. A missing file falls through to Open, which reports
    // FileNotFound.
    if (found != files.end() && (FileId{1, found->second.inode} != scannedId ||
                                 found->second.claimedSize.value_or(found->second.bytes.size()) < scannedSize)) {
        log.push_back("copy " + path);
        return Error{ErrorKind::InputChanged, path, 0, 0};
    }
    return Open(path, "copy");
}

std::optional<FileId> FakeFileSystem::Identify(const std::string& path)
{
    const auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return FileId{1, found->second.inode};
}

ErrorOr<std::unique_ptr<OutputFile>> FakeFileSystem::CreateOutput(const std::string& path)
{
    log.push_back("create " + path);
    // Comes before the output is made, so a file the hook puts at this path becomes the output's
    // Target.
    if (beforeCreate)
        beforeCreate(path);
    if (failCreate)
        return Error{ErrorKind::Io, path, *failCreate, 0};
    return std::unique_ptr<OutputFile>(std::make_unique<FakeOutput>(*this, path));
}

ErrorOr<std::unique_ptr<ReadableFile>> FakeFileSystem::OpenReadable(const std::string& path)
{
    log.push_back("open " + path);
    const auto found = files.find(path);
    if (found == files.end())
        return Error{ErrorKind::Io, path, IoCode::FileNotFound, 0};
    // The times are passed by pointer into the map. Adding other paths does not move the record,
    // but erasing this one would leave the pointer dangling.
    return std::unique_ptr<ReadableFile>(
        std::make_unique<MemoryFile>(found->second.bytes, FileId{1, found->second.inode}, &found->second.times));
}

ErrorOr<std::unique_ptr<Folder>> FakeFileSystem::OpenFolder(const std::string& path)
{
    // Succeeds for any path and adds nothing to the map.
    return std::unique_ptr<Folder>(std::make_unique<FakeFolder>(*this, path));
}

}  // namespace varnel::test
