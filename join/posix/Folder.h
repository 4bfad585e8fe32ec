#pragma once

// The one way a regular file is made on POSIX, for the join's output and for every file
// an extraction writes: written aside in its folder and placed under its name only when
// complete, as the Placing asks.

#include "FileSystem.h"

#include <memory>
#include <string>

namespace varnel::posix {

struct FolderHandle;
class Ring;

class Folder final : public varnel::Folder {
public:
    // Opens the folder at `path` (following links to it). Errors name `shownPath` and
    // take their code from `judgedPath`, so that a join's output is named as the user
    // gave it.
    static ErrorOr<std::unique_ptr<Folder>> Open(const std::string& path, const std::string& shownPath,
                                                 const std::string& judgedPath);
    static ErrorOr<std::unique_ptr<Folder>> Open(const std::string& path) { return Open(path, path, path); }

    ErrorOr<NameInFolder> Lookup(const std::string& name) override;
    ErrorOr<bool> NamesIgnoreCase() override;
    ErrorOr<std::unique_ptr<OutputFile>> CreateFile(const std::string& name, Placing placing) override;
    // The same for a name the caller has already checked, with errors about the file
    // naming `shownPath` and, while it is created, judged by `judgedPath`.
    ErrorOr<std::unique_ptr<OutputFile>> CreateFileShownAs(const std::string& name, Placing placing,
                                                           const std::string& shownPath,
                                                           const std::string& judgedPath);
    // Many small new files at once through the kernel's ring where there is one.
    std::size_t CreateFiles(std::span<NewFile> files) override;

    Folder(std::shared_ptr<FolderHandle> handle, std::string path);
    ~Folder() override;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

private:
    // Whether the ring may make the file of the name: one that replaces nothing, in a
    // folder that takes nameless files and whose close never fails.
    bool RingMakes(const NewFile& file);
    // How many of `files`, from the first, the ring made. The one it stopped at has its
    // status set, unless the folder turned out to take no nameless files or the batch
    // held more files open than the process may (`plain`): then it and the rest are
    // for the plain calls or for another batch.
    std::size_t CreateThroughRing(Ring& ring, std::span<NewFile> files, bool& plain);

    // Shared with the files made in it: a file being written keeps its folder open.
    std::shared_ptr<FolderHandle> handle_;
    std::string path_;
};

}  // namespace varnel::posix
