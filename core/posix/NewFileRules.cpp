/*
 * Turns the kernel's answers about new files into decisions on how to make, name and close them.
 * The FolderHandle owns the folder's descriptor and keeps what was learnt about closing, so later
 * files there reuse the answer.
 */
#include "NewFileRules.h"

#include "Errno.h"
#include "FileSystemKind.h"
#include "TempFiles.h"

#include <cerrno>
#include <unistd.h>

namespace varnel::posix {

// With a umask of 022 the mode is 0644.
FolderHandle::FolderHandle(int descriptor) : fd(descriptor), fileMode(0666 & ~CurrentUmask()) {}

FolderHandle::~FolderHandle()
{
    ::close(fd);
}

bool NoSuchCall(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool CloseMayFail(FolderHandle& folder)
{
    if (!folder.closeMayFail)
        folder.closeMayFail = !OnLocalFileSystem(folder.fd);
    return *folder.closeMayFail;
}

bool NamedBeforeClosing(FolderHandle& folder, Placing placing)
{
    return placing == Placing::NeverReplace && !CloseMayFail(folder);
}

NamelessMade JudgeNameless(int result)
{
    // Zero is a valid descriptor, so it counts as made; -ENOSPC, for one, ends as Failed.
    if (result >= 0)
        return NamelessMade::Made;
    // EISDIR: a kernel that knows no O_TMPFILE takes the flag for O_DIRECTORY.
    if (NoSuchCall(-result) || result == -EISDIR)
        return NamelessMade::NoneHere;
    return NamelessMade::Failed;
}

Error NamingFailed(int error, const std::string& shownPath, const std::string& judgedPath)
{
    if (error == EEXIST)
        return Error{ErrorKind::TargetExists, shownPath, 0, EEXIST};
    return ErrorFor(error, shownPath, judgedPath);
}

}  // namespace varnel::posix
