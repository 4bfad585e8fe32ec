// A file made on POSIX is written aside in its folder and placed under its name only
// when complete. Where the file system offers it, it has no name at all until then
// (O_TMPFILE), so that not even SIGKILL or a power cut leaves one behind; elsewhere it
// has a hidden name that the signal handlers know. It stays readable by its owner alone
// until it is complete, and is closed before it takes its name where a close can report
// a lost write (as network and FUSE file systems do), so that nothing is left under the
// name then; where closing never fails, a new file is named first and closed after.
//
// Every step is taken relative to the folder, opened once: a link swapped in for the
// name meanwhile is replaced as a link, never followed into another file.

#include "posix/Folder.h"

#include "posix/BlockWriter.h"
#include "Errno.h"
#include "varnel/FileNameRules.h"
#include "KernelCopy.h"
#include "NewFileRules.h"
#include "RingNewFiles.h"
#include "SystemCalls.h"
#include "TempFiles.h"
#include "varnel/Try.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnel::posix {

namespace {

// Gives the replacement the old file's owner and group as far as we may, and returns
// the mode it can safely take: a set-ID bit goes when its owner or group could not be
// kept, and a group that could not be kept gets no more than everybody else had.
ErrorOr<mode_t> KeepOwnership(int fd, const struct stat& old, const std::string& shownPath)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not a member of the old group: the file stays in ours.
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return ErrorFor(errno, shownPath);
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != old.st_gid) {
        mode &= ~static_cast<mode_t>(S_ISGID);
        mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
    }
    return mode;
}

// Learns, with the first hidden file made in a folder, whether it can place a file
// without replacing what stands there: a hard link can, and so can a rename that never
// replaces. Both are tried between two hidden names of our own, with signals held so
// that the second name never outlives the step.
ExclusivePlacing LearnExclusivePlacing(int folder, const std::string& hidden)
{
    const SignalsHeld held;
    const std::string trial = hidden + "~";
    if (::linkat(folder, hidden.c_str(), folder, trial.c_str(), 0) == 0) {
        ::unlinkat(folder, trial.c_str(), 0);
        return ExclusivePlacing::Aside;
    }
    if (::renameat2(folder, hidden.c_str(), folder, trial.c_str(), RENAME_NOREPLACE) == 0) {
        if (::renameat(folder, trial.c_str(), folder, hidden.c_str()) != 0)
            ::unlinkat(folder, trial.c_str(), 0);  // the hidden file is lost; its writes fail
        return ExclusivePlacing::Aside;
    }
    return NoSuchCall(errno) ? ExclusivePlacing::InPlace : ExclusivePlacing::Unknown;
}

// The five ways a file comes to its name; each serves file systems that the others do
// not.
enum class Naming {
    // Nameless, linked under its name by its descriptor, then closed: a new file where
    // closing never fails.
    LinkedBeforeClose,
    // Nameless, closed, then linked through a handle on it (where closing may report a
    // lost write, nothing is named before); to replace what stands there, linked under a
    // hidden name and renamed over it.
    ClosedThenLinked,
    // Hidden, closed, renamed over whatever stands under the name.
    HiddenRenamedOver,
    // Hidden, closed, renamed without replacing, or linked where there is no such rename.
    HiddenPlacedAside,
    // Made under its name itself, where neither places a file without replacing (FAT,
    // many FUSE file systems).
    InPlace,
};

// How a file made in `folder` as `placing` comes to its name, by what is known of the
// folder so far.
Naming ChooseNaming(FolderHandle& folder, Placing placing)
{
    if (folder.nameless)
        return NamedBeforeClosing(folder, placing) ? Naming::LinkedBeforeClose : Naming::ClosedThenLinked;
    if (placing != Placing::NeverReplace)
        return Naming::HiddenRenamedOver;
    return folder.exclusive == ExclusivePlacing::InPlace ? Naming::InPlace : Naming::HiddenPlacedAside;
}

class AsideFile final : public OutputFile {
public:
    AsideFile(std::shared_ptr<FolderHandle> folder, std::string name, Placing placing, std::string shownPath)
        : folder_(std::move(folder)), name_(std::move(name)), placing_(placing), shownPath_(std::move(shownPath)),
          mode_(folder_->fileMode), writer_(fd_, shownPath_)
    {
    }
    ~AsideFile() override { Discard(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    // Makes the file to write into, or says why there is none.
    Status Create(const std::string& judgedPath);

    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }

    // Large inputs are copied inside the kernel in whole blocks that start on a block
    // boundary of the output, as the writes would be: the bytes that fill up the block
    // begun by what was written before are read and written as ever, and so is the last
    // partial block, which the caller copies. The kernel's copy never passes the bytes
    // through this process; it was measured against a reused buffer of 1 and 2 MiB, on a
    // new output and replacing a file (bench/copy-ab; the figures are in bench/README.md).
    ErrorOr<std::uint64_t> CopyFrom(InputFile& input, std::uint64_t count) override
    {
        auto* from = dynamic_cast<PosixDescriptor*>(&input);
        if (from == nullptr || count < 2 * BlockWriter::kBlock)
            return std::uint64_t{0};
        std::uint64_t done = 0;
        if (const std::size_t fill = (BlockWriter::kBlock - writer_.Pending()) % BlockWriter::kBlock; fill > 0) {
            std::vector<std::byte> head(fill);
            const std::size_t read = TRY(input.Read(head));
            TRY(writer_.Write(std::span(head).first(read)));
            if (read < fill)
                return std::uint64_t{read};  // the input ended: the caller says so
            done = fill;
        }
        const std::uint64_t blocks = (count - done) / BlockWriter::kBlock * BlockWriter::kBlock;
        return done + TRY(CopyInKernel(from->Descriptor(), nullptr, fd_, blocks, from->PathName(), shownPath_)).count;
    }

    ErrorOr<std::uint64_t> CopyFromAt(ReadableFile& source, std::uint64_t offset, std::uint64_t count) override
    {
        auto* from = dynamic_cast<PosixDescriptor*>(&source);
        if (from == nullptr)
            return std::uint64_t{0};
        // From an empty file the kernel's writes start on a page boundary.
        TRY(writer_.Flush());
        auto at = static_cast<off_t>(offset);
        return TRY(CopyInKernel(from->Descriptor(), &at, fd_, count, from->PathName(), shownPath_)).count;
    }

    Status Commit() override
    {
        Status done = Place();
        if (!done.ok())
            Discard();
        return done;
    }

    void Discard() override
    {
        // Every file passes here when it is destroyed, most of them placed already: two
        // system calls to hold signals for nothing are a tenth of an extracted file's.
        if (fd_ < 0 && handle_ < 0 && pending_.empty())
            return;
        const SignalsHeld held;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (handle_ >= 0) {
            ::close(handle_);
            handle_ = -1;
        }
        RemovePending(folder_->fd, pending_);
    }

    // Written aside, never in place.
    bool WroteInPlace() const override { return false; }
    std::optional<FileId> Target() const override { return target_; }

private:
    Status Make(const std::string& judgedPath);
    Status Place();
    Status CloseFile();
    Status LinkThroughHandle();
    Status RenameOver();
    Status RenameExclusive();
    Status Placed();

    std::shared_ptr<FolderHandle> folder_;
    std::string name_;
    Placing placing_;
    std::string shownPath_;
    Naming naming_ = Naming::HiddenRenamedOver;
    int fd_ = -1;
    // The nameless file once closed for writing: it takes its name through this.
    int handle_ = -1;
    // The hidden name, or the name itself where the file is made in place.
    PendingName pending_;
    mode_t mode_;
    // The file was made with mode_ already.
    bool modeGiven_ = false;
    // A regular file stood under the name when this one was created.
    bool replacing_ = false;
    std::optional<FileId> target_;
    BlockWriter writer_;
};

Status AsideFile::Create(const std::string& judgedPath)
{
    const int folder = folder_->fd;
    // Looked at through the folder now held, as the rename will see it.
    struct stat old {};
    if (placing_ != Placing::NeverReplace && ::fstatat(folder, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        replacing_ = true;
        target_ = IdOf(old);
        // Written into, the file itself would have to be writable.
        if (placing_ == Placing::ReplaceKeepingAttributes &&
            ::faccessat(folder, name_.c_str(), W_OK, AT_EACCESS) != 0)
            return ErrorFor(errno, shownPath_, judgedPath);
    }
    TRY(Make(judgedPath));
    // One in a set-group-ID folder has taken the folder's group at creation.
    if (placing_ == Placing::ReplaceKeepingAttributes && replacing_)
        mode_ = TRY(KeepOwnership(fd_, old, shownPath_));
    return {};
}

// Makes the file to write into as its way to its name asks. What a folder turns out to
// lack (nameless files, a placing that never replaces) it lacks for the files after this
// one too, and this one is made the next way.
Status AsideFile::Make(const std::string& judgedPath)
{
    const int folder = folder_->fd;
    naming_ = ChooseNaming(*folder_, placing_);
    switch (naming_) {
    case Naming::LinkedBeforeClose:
    case Naming::ClosedThenLinked: {
        // Nobody can open a file without a name, so it may have its final mode from the
        // start, which spares a call per file; one that takes an old file's mode gets
        // that once it is known.
        modeGiven_ = !(placing_ == Placing::ReplaceKeepingAttributes && replacing_);
        const std::optional<int> fd = TRY(OpenNameless(folder, modeGiven_ ? mode_ : 0600, shownPath_, judgedPath));
        if (fd) {
            fd_ = *fd;
            return {};
        }
        folder_->nameless = false;
        modeGiven_ = false;
        return Make(judgedPath);
    }
    case Naming::HiddenRenamedOver:
        fd_ = TRY(CreateHidden(folder, pending_, shownPath_, judgedPath));
        return {};
    case Naming::HiddenPlacedAside:
        fd_ = TRY(CreateHidden(folder, pending_, shownPath_, judgedPath));
        if (folder_->exclusive == ExclusivePlacing::Unknown) {
            folder_->exclusive = LearnExclusivePlacing(folder, pending_.name);
            if (folder_->exclusive == ExclusivePlacing::InPlace) {
                Discard();
                return Make(judgedPath);
            }
        }
        return {};
    case Naming::InPlace:
        fd_ = TRY(CreateExclusive(folder, name_, pending_, shownPath_, judgedPath));
        return {};
    }
    return {};
}

Status AsideFile::Place()
{
    TRY(writer_.Flush());
    // Renamed over an old file before its data reached the disk, the new file can be
    // found empty after a crash, with the old one gone: file systems other than ext4 do
    // not guard against that by themselves. A new file loses nothing.
    if (replacing_ && ::fdatasync(fd_) != 0)
        return ErrorFor(errno, shownPath_);
    // A file with a name is widened only now that it is complete; a mode that cannot be
    // given must not pass for success.
    if (!modeGiven_)
        TRY(GiveFinalMode(fd_, mode_, shownPath_));
    switch (naming_) {
    case Naming::LinkedBeforeClose:
        TRY(LinkNameless(fd_, folder_->fd, name_, shownPath_));
        if (const int error = CloseDescriptor(std::exchange(fd_, -1)); error != 0) {
            // Not on these file systems; should it happen all the same, the file took its
            // name too early and loses it again.
            ::unlinkat(folder_->fd, name_.c_str(), 0);
            return ErrorFor(error, shownPath_);
        }
        return {};
    case Naming::ClosedThenLinked:
        TRY(CloseFile());
        TRY(LinkThroughHandle());
        ::close(std::exchange(handle_, -1));
        return {};
    case Naming::HiddenRenamedOver:
        TRY(CloseFile());
        return RenameOver();
    case Naming::HiddenPlacedAside:
        TRY(CloseFile());
        return RenameExclusive();
    case Naming::InPlace: {
        TRY(CloseFile());
        const SignalsHeld held;
        return Placed();
    }
    }
    return {};
}

// Closes the file for writing; a nameless one stays within reach through a handle.
Status AsideFile::CloseFile()
{
    if (naming_ == Naming::ClosedThenLinked) {
        handle_ = ::open(DescriptorPath(fd_).c_str(), O_PATH | O_CLOEXEC);
        if (handle_ < 0)
            return ErrorFor(errno, shownPath_);
    }
    if (const int error = CloseDescriptor(std::exchange(fd_, -1)); error != 0)
        return ErrorFor(error, shownPath_);
    return {};
}

// A link never replaces what stands under the name: to replace, the file is linked
// under a hidden name and renamed over. A join's output, which mostly replaces a file,
// goes that way at once.
Status AsideFile::LinkThroughHandle()
{
    if (placing_ != Placing::ReplaceKeepingAttributes) {
        Status linked = LinkNameless(handle_, folder_->fd, name_, shownPath_);
        if (linked.ok() || placing_ == Placing::NeverReplace || linked.error().kind != ErrorKind::TargetExists)
            return linked;
    }
    TRY(LinkHidden(handle_, folder_->fd, pending_, shownPath_));
    return RenameOver();
}

Status AsideFile::RenameOver()
{
    const SignalsHeld held;
    // rename() replaces a symbolic link itself; it never writes through one.
    if (::renameat(folder_->fd, pending_.name.c_str(), folder_->fd, name_.c_str()) != 0)
        return ErrorFor(errno, shownPath_);
    return Placed();
}

Status AsideFile::RenameExclusive()
{
    const int folder = folder_->fd;
    const SignalsHeld held;
    if (::renameat2(folder, pending_.name.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0)
        return Placed();
    if (!NoSuchCall(errno))
        return NamingFailed(errno, shownPath_);
    // A hard link is just as exclusive. A folder that has neither makes the file in
    // place (see Make): a name merely looked at could be taken before a rename, and then
    // lost.
    if (::linkat(folder, pending_.name.c_str(), folder, name_.c_str(), 0) != 0)
        return NamingFailed(errno, shownPath_);
    ::unlinkat(folder, pending_.name.c_str(), 0);
    return Placed();
}

// The file stands under its name and no hidden one is left. Call with signals held.
Status AsideFile::Placed()
{
    Forget(pending_);
    return {};
}

}  // namespace

std::size_t PosixFolder::MakeFiles(std::span<NewFile> files)
{
    return CreateNewFiles(*handle_, path_, files,
                          [this](std::span<NewFile> some) { return varnel::Folder::MakeFiles(some); });
}

PosixFolder::PosixFolder(std::shared_ptr<FolderHandle> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path))
{
}

PosixFolder::~PosixFolder() = default;

ErrorOr<std::unique_ptr<PosixFolder>> PosixFolder::Open(const std::string& path, const std::string& shownPath,
                                              const std::string& judgedPath)
{
    // Held by path alone: files are made in it, never read from it, so a folder that may
    // be written and searched but not listed is good enough.
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, shownPath, judgedPath);
    return std::make_unique<PosixFolder>(std::make_shared<FolderHandle>(fd), path);
}

ErrorOr<NameInFolder> PosixFolder::Lookup(const std::string& name)
{
    struct stat st {};
    if (::fstatat(handle_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return NameInFolder{};
        return ErrorFor(errno, PathInFolder(path_, name));
    }
    NameInFolder found;
    found.id = IdOf(st);
    if (S_ISREG(st.st_mode))
        found.kind = NameInFolder::Kind::File;
    else if (S_ISDIR(st.st_mode))
        found.kind = NameInFolder::Kind::Folder;
    else
        found.kind = NameInFolder::Kind::Other;
    return found;
}

ErrorOr<bool> PosixFolder::NamesIgnoreCase()
{
    // A hidden name in lower case, asked for in upper case.
    PendingName probe;
    ::close(TRY(CreateHidden(handle_->fd, probe, path_, path_)));
    struct stat st {};
    const std::string upper = UpperCaseName(probe.name);
    const int missing = ::fstatat(handle_->fd, upper.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    RemovePending(handle_->fd, probe);
    if (missing != 0 && missing != ENOENT)
        return ErrorFor(missing, path_);
    return missing == 0;
}

std::string PosixFolder::WritingMethod(Placing placing)
{
    return DescribeNewFiles(*handle_, placing);
}

ErrorOr<std::unique_ptr<OutputFile>> PosixFolder::MakeFile(const std::string& name, Placing placing)
{
    const std::string shown = PathInFolder(path_, name);
    if (!IsSinglePathComponent(name))
        return Error{ErrorKind::Io, shown, IoCode::InvalidFilename, EINVAL};
    return MakeFileShownAs(name, placing, shown, shown);
}

ErrorOr<std::unique_ptr<OutputFile>> PosixFolder::MakeFileShownAs(const std::string& name, Placing placing,
                                                              const std::string& shownPath,
                                                              const std::string& judgedPath)
{
    auto file = std::make_unique<AsideFile>(handle_, name, placing, shownPath);
    TRY(file->Create(judgedPath));  // on failure the file's destructor removes what was made
    return std::unique_ptr<OutputFile>(std::move(file));
}

}  // namespace varnel::posix
