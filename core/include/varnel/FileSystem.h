#pragma once

// All file access of the join goes through this small interface: one implementation
// per platform, chosen by the build, and in-memory fakes in the tests.

#include "varnel/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// Names a file independently of the path that reached it (device and inode on POSIX).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// When a file was last changed, as the system keeps it, for telling whether another
// program has written it since it was read: compared for equality only. A rewrite that
// keeps the size and the identity still moves these. On POSIX the modification time and
// the status-change time, to the nanosecond (a program that sets the modification time
// back, as some copying tools do, still moves the change time); on Windows the last
// write time. All zeros where the file has none to tell.
struct FileTimes {
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileTimes&, const FileTimes&) = default;
};

class InputFile {
public:
    virtual ~InputFile() = default;
    virtual std::uint64_t Size() const = 0;
    virtual FileId Id() const = 0;
    // Reads until `buffer` is full or the file ends; returns the count read.
    virtual ErrorOr<std::size_t> Read(std::span<std::byte> buffer) = 0;
    virtual Status Close() = 0;
};

// A file at the output path is written aside and only takes the place of the old one
// when Commit succeeds; without a Commit (Discard, or destruction) nothing at the path
// changes. An output that is a stream (standard output, a pipe, a device) cannot be
// written aside: it is written in place, at its current position, and never replaced.
class ReadableFile;

class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual Status Write(std::span<const std::byte> data) = 0;
    // Appends up to `count` bytes of `input`, from where its reading stands, without
    // passing them through this process where the platform can, and returns how many
    // it moved. What it leaves (everything, where the platform or the file system has
    // no such copy) the caller reads and writes itself, which is also where an input
    // that ended early shows. The default moves nothing.
    virtual ErrorOr<std::uint64_t> CopyFrom(InputFile& input, std::uint64_t count)
    {
        static_cast<void>(input);
        static_cast<void>(count);
        return std::uint64_t{0};
    }
    // The same for `count` bytes of a file read back, from `offset`.
    virtual ErrorOr<std::uint64_t> CopyFromAt(ReadableFile& source, std::uint64_t offset, std::uint64_t count)
    {
        static_cast<void>(source);
        static_cast<void>(offset);
        static_cast<void>(count);
        return std::uint64_t{0};
    }
    virtual Status Commit() = 0;
    virtual void Discard() = 0;
    // True once bytes have reached a stream, where no Discard can take them back: the
    // user must then hear that the stream holds a partial file.
    virtual bool WroteInPlace() const = 0;
    // The file this output will take the place of, or writes into when it is a stream;
    // nothing for a new file. It is the one found when the output was created, which
    // need not be the one the path named earlier, so the caller can still make sure
    // it is none of the inputs.
    virtual std::optional<FileId> Target() const = 0;
};

// A file read back at any position, such as a joined file whose entries are listed or
// extracted. Nothing is read until asked for, so a large file costs what is read of it.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The size when it was opened.
    virtual std::uint64_t Size() const = 0;
    // Reads from `offset` until `buffer` is full or the file ends; returns the count read.
    // Fewer bytes than asked for within Size() mean the file shrank since it was opened.
    virtual ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
    // The file's identity; all zeros where it has none to tell (a file in memory).
    virtual FileId Id() const { return {}; }
    // When the file opened (which need not be the one under its path any more) was last
    // changed, as the system tells it now.
    virtual FileTimes Times() const { return {}; }
    // The mark a browser gave the file when it was downloaded (on Windows its
    // Zone.Identifier stream), as it stands; nothing where the file has none, or its
    // platform or file system keeps no such mark.
    virtual std::optional<std::string> ZoneMark() { return std::nullopt; }
};

// What a file made in a folder does to whatever stands under its name when it is placed.
enum class Placing {
    // Commit fails with ErrorKind::TargetExists when the name is taken, even when it was
    // taken only meanwhile; nothing that stands there is ever lost.
    NeverReplace,
    // Commit replaces whatever file or symbolic link stands there (the link itself, never
    // the file it points to). A file replaced keeps its old content until the new one is
    // on disk.
    Replace,
    // As Replace, and a regular file replaced passes its owner, group and mode on to the
    // new one, as writing into it would have kept them; one that the user may not write
    // is refused at creation. For a join's output.
    ReplaceKeepingAttributes,
};

// What stands under a name in a folder, the name itself looked at and never followed.
struct NameInFolder {
    enum class Kind {
        Nothing,
        File,    // a regular file
        Folder,  // a folder itself, not a link to one
        Other,   // a symbolic link (even one that points nowhere), a device, a FIFO, ...
    };
    Kind kind = Kind::Nothing;
    FileId id;
};

// One file of a batch that Folder::MakeFiles makes: its name, its bytes and how it is
// placed go in; why it failed comes out.
struct NewFile {
    std::string name;
    std::span<const std::byte> bytes;
    Placing placing = Placing::NeverReplace;
    Status status;
};

// A folder that files are created in by name, such as the target of an extraction.
// Names are single path components chosen by the caller: never "", "." or "..", never
// holding a separator. The folder itself is held open, so renaming or replacing its
// path meanwhile does not redirect the files into another folder.
class Folder {
public:
    virtual ~Folder() = default;
    virtual ErrorOr<NameInFolder> Lookup(const std::string& name) = 0;
    // Whether anything at all stands under `name`.
    ErrorOr<bool> Contains(const std::string& name)
    {
        auto found = Lookup(name);
        if (!found.ok())
            return std::move(found.error());
        return found.value().kind != NameInFolder::Kind::Nothing;
    }
    // Whether the folder takes names that differ in case alone for one file, as on
    // Windows, and on Linux too in FAT, exFAT, a casefolded ext4 folder or many network
    // shares; there a later file would replace an earlier one of another spelling.
    // Where the system itself tells case apart, only a trial shows it: one hidden file
    // is made and removed again.
    virtual ErrorOr<bool> NamesIgnoreCase() = 0;
    // Every file created from now on carries `mark` (see ReadableFile::ZoneMark) from
    // the moment it takes its name, as files extracted from a downloaded archive carry
    // the archive's, so that the system still warns before opening them. Where the
    // folder's file system keeps no such mark, the files are made without it.
    virtual void MarkNewFiles(const std::string& mark) { static_cast<void>(mark); }
    // A new file for `name`, written aside and moved into place by Commit, as `placing`
    // says; without a Commit (Discard, or destruction) nothing under `name` changes, and
    // a Commit that fails (a close or flush included) leaves nothing under `name` either.
    // The final component is never followed.
    virtual ErrorOr<std::unique_ptr<OutputFile>> MakeFile(const std::string& name, Placing placing) = 0;
    // Makes the files in order, each as MakeFile, one Write and Commit would, and
    // stops at the first that fails: its status says what those would have, and no file
    // after it is made. Returns how many were made. A platform may hand many small
    // files to the system at once; none takes its name before it is complete.
    virtual std::size_t MakeFiles(std::span<NewFile> files)
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            NewFile& file = files[i];
            auto created = MakeFile(file.name, file.placing);
            if (!created.ok()) {
                file.status = std::move(created.error());
                return i;
            }
            OutputFile& output = *created.value();
            if (auto written = output.Write(file.bytes); !written.ok()) {
                output.Discard();
                file.status = std::move(written);
                return i;
            }
            if (auto committed = output.Commit(); !committed.ok()) {
                file.status = std::move(committed);
                return i;
            }
        }
        return files.size();
    }
};

// One input of a scan: the path goes in; its size and identity come out, or its error,
// and the file itself where the platform keeps it open for the copy. A file measured
// whose closing then failed has both its size and its error.
struct InputScan {
    std::string path;
    bool measured = false;
    std::uint64_t size = 0;
    FileId id;
    std::unique_ptr<InputFile> kept;
    Status status;
};

// One input of a read: all `into.size()` bytes of the file the scan measured, from the
// file it kept or else from the path, which must still name that file. The status says
// what opening it, reading it whole and closing it came to, the first failure first.
struct InputRead {
    std::string path;
    FileId scannedId;
    std::unique_ptr<InputFile> kept;
    std::span<std::byte> into;
    Status status;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Measures each input: an existing regular file, which other readers and writers may
    // keep open, never blocking on a FIFO or a device (those are refused). Each input
    // answers for itself; the caller takes the first failure in the list's order. The
    // platform may keep some of the files open, so that each is opened once; one not
    // kept may be measured without being opened, so an input the user may not read can
    // pass the scan and fail at its copy, with the same error.
    virtual void ScanInputs(std::span<InputScan> scans) = 0;
    // Reads each input whole into its buffer, as ReadOneByOne would; how many files are
    // handed to the system at once is the platform's business.
    virtual void ReadInputs(std::span<InputRead> reads) = 0;
    // Opens the very file the scan saw, to read its bytes. Its directory entry already
    // promises `scannedSize` bytes of it, so a path that now names another file (one
    // renamed or linked over it), no regular file, or a file shorter than that fails
    // with InputChanged rather than be joined in its place.
    virtual ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                            std::uint64_t scannedSize) = 0;
    // The identity of whatever file the path names now, following links; nothing when
    // there is none.
    virtual std::optional<FileId> Identify(const std::string& path) = 0;
    virtual ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) = 0;
    // Opens an existing regular file to read it back at any offset. Like the scan it
    // refuses FIFOs and devices rather than block on them. A platform layer that does
    // not read joined files back yet answers with an I/O error.
    virtual ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path)
    {
        return Error{ErrorKind::Io, path, kNotSupportedCode, 0};
    }
    // Opens an existing folder (following links to it) to create files in; the same
    // answer where the platform layer has none yet.
    virtual ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path)
    {
        return Error{ErrorKind::Io, path, kNotSupportedCode, 0};
    }
    // Where `path` really leads: the absolute path of the file or folder it names, with
    // every symbolic link (on Windows every junction too) followed and "." and ".."
    // resolved, in the system's own form; an error as opening it would give for one that
    // is not there. A caller that must keep a file within a folder compares the two.
    virtual ErrorOr<std::string> RealPath(const std::string& path)
    {
        return Error{ErrorKind::Io, path, kNotSupportedCode, 0};
    }
    // Opens a file to be read once from its start to its end, whatever it is: a regular
    // file, a FIFO, a device or a pipe, waiting for its bytes as reading one does. The
    // empty path reads the process's standard input. Its size is unknown (0).
    virtual ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path)
    {
        return Error{ErrorKind::Io, path, kNotSupportedCode, 0};
    }

    // "I/O error 50", the code Windows gives a request it does not support.
    static constexpr int kNotSupportedCode = 50;
};

// The platform's file system.
FileSystem& DefaultFileSystem();

// How its inputs are read, for a front end's verbose output; empty where there is
// nothing to choose from.
std::string ReadingMethod();

// The path under which CreateOutput and Identify reach the process's standard output,
// for front ends that take "-" to mean it.
std::string StandardOutputPath();

// Removes an output that is still being written. Safe to call from a signal handler,
// so an interrupted front end leaves no half-written file behind.
void RemovePendingOutput() noexcept;

}  // namespace varnel
