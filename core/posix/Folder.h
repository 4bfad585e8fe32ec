#pragma once

// The one way a regular file is made on POSIX, for the join's output and for every file
// an extraction writes: written aside in its folder and placed under its name only when
// complete, as the Placing asks.

#include "varnel/FileSystem.h"

#include <memory>
#include <string>

namespace varnel::posix {

struct FolderHandle;

class PosixFolder final : public varnel::Folder {
public:
    // Opens the folder at `path` (following links to it). Errors name `shownPath` and
    // take their code from `judgedPath`, so that a join's output is named as the user
    // gave it.
    static ErrorOr<std::unique_ptr<PosixFolder>> Open(const std::string& path, const std::string& shownPath,
                                                 const std::string& judgedPath);
    static ErrorOr<std::unique_ptr<PosixFolder>> Open(const std::string& path) { return Open(path, path, path); }

    ErrorOr<NameInFolder> Lookup(const std::string& name) override;
    ErrorOr<bool> NamesIgnoreCase() override;
    ErrorOr<std::unique_ptr<OutputFile>> MakeFile(const std::string& name, Placing placing) override;
    // The same for a name the caller has already checked, with errors about the file
    // naming `shownPath` and, while it is created, judged by `judgedPath`.
    ErrorOr<std::unique_ptr<OutputFile>> MakeFileShownAs(const std::string& name, Placing placing,
                                                           const std::string& shownPath,
                                                           const std::string& judgedPath);
    // Many small new files at once through the kernel's ring where there is one
    // (RingNewFiles.h), the others one at a time as MakeFile makes them.
    std::size_t MakeFiles(std::span<NewFile> files) override;
    // Through the ring, or with plain calls and why (RingNewFiles.h).
    std::string WritingMethod(Placing placing) override;

    PosixFolder(std::shared_ptr<FolderHandle> handle, std::string path);
    ~PosixFolder() override;
    PosixFolder(const PosixFolder&) = delete;
    PosixFolder& operator=(const PosixFolder&) = delete;

private:
    // Shared with the files made in it: a file being written keeps its folder open.
    std::shared_ptr<FolderHandle> handle_;
    std::string path_;
};

}  // namespace varnel::posix
