#pragma once

// The folder that new files are made in, and what the kernel's answers mean for each file
// made there. Files are made two ways, by the plain calls one at a time (Folder.cpp) and
// through the ring in batches (RingNewFiles.cpp); both judge every answer by these
// functions, so that they keep one set of promises.

#include "varnel/FileSystem.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace varnel::posix {

// How a folder places a file without replacing whatever took its name meanwhile.
enum class ExclusivePlacing {
    Unknown,   // not learnt yet
    Aside,     // by a rename that never replaces, or by a hard link
    InPlace,   // neither (FAT, many FUSE file systems): the name itself is created
};

// What is learnt about a folder, shared with the files made in it: a file being written
// keeps its folder open.
struct FolderHandle {
    explicit FolderHandle(int descriptor);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    const int fd;
    // A new file gets what the umask allows, as from `cat > PATH`.
    const mode_t fileMode;
    // Nameless files work here until shown otherwise.
    bool nameless = true;
    ExclusivePlacing exclusive = ExclusivePlacing::Unknown;
    // Whether closing a file here can fail (see CloseMayFail); not asked yet when empty.
    std::optional<bool> closeMayFail;
};

// Whether an errno says that the kernel or the file system lacks the call or its flag.
bool NoSuchCall(int error);

// Whether closing a file in the folder can report a lost write, as on network and FUSE
// file systems (see FileSystemKind.h); asked once per folder.
bool CloseMayFail(FolderHandle& folder);

// Whether a nameless file placed as `placing` takes its name before it is closed, by the
// descriptor it was written through: a new one, where closing never fails. The other
// order needs a handle on the file to name it by, two system calls more of the seven a
// small file takes.
bool NamedBeforeClosing(FolderHandle& folder, Placing placing);

// What the making of a nameless file meant.
enum class NamelessMade {
    Made,      // the result is its descriptor
    NoneHere,  // the folder takes no nameless files: the file is made another way
    Failed,    // the file fails with the result's errno
};
// `result` is the descriptor or minus the errno.
NamelessMade JudgeNameless(int result);

// The error of a call that was to give a file its name and failed with `error`: EEXIST
// means something took the name meanwhile, which a link never replaces.
Error NamingFailed(int error, const std::string& shownPath, const std::string& judgedPath);
inline Error NamingFailed(int error, const std::string& shownPath)
{
    return NamingFailed(error, shownPath, shownPath);
}

}  // namespace varnel::posix
