#include "TempFiles.h"

#include "Errno.h"
#include "FileSystemKind.h"
#include "NewFileRules.h"
#include "varnel/FileSystem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::posix {

namespace {

// The names that a signal handler may have to remove, relative to their folders. Fixed
// storage, since a handler may neither allocate nor take a lock. A slot's folder is -1
// when it is free and -2 while it is being filled in.
constexpr int kFree = -1;
constexpr int kFilling = -2;
struct Slot {
    std::atomic<int> folder{kFree};
    std::array<char, NAME_MAX + 1> name{};
};
std::array<Slot, 16> gPending;

// Cleared by the first link by a descriptor that the kernel refuses (see LinksByDescriptor).
std::atomic<bool> gLinkByDescriptor{true};

// A hidden name for a file to be renamed later; nobody is expected to use it yet.
std::string TempName()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = ".varnel-";
    for (int i = 0; i < 10; ++i)
        name += kAlphabet[pick(generator)];
    return name + ".tmp";
}

// Records `name` for the handlers; 0, or the errno that says why not (every slot
// taken). Call with signals held.
int Record(int folder, const std::string& name, PendingName& pending)
{
    if (name.size() > NAME_MAX)
        return ENAMETOOLONG;
    for (std::size_t i = 0; i < gPending.size(); ++i) {
        int expected = kFree;
        if (!gPending[i].folder.compare_exchange_strong(expected, kFilling))
            continue;
        std::snprintf(gPending[i].name.data(), gPending[i].name.size(), "%s", name.c_str());
        gPending[i].folder.store(folder);
        pending.name = name;
        pending.slot = static_cast<int>(i);
        return 0;
    }
    return EMFILE;
}

}  // namespace

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void Forget(PendingName& pending)
{
    if (pending.slot >= 0)
        gPending[static_cast<std::size_t>(pending.slot)].folder.store(kFree);
    pending = {};
}

void RemovePending(int folder, PendingName& pending)
{
    if (pending.empty())
        return;
    const SignalsHeld held;
    ::unlinkat(folder, pending.name.c_str(), 0);
    Forget(pending);
}

mode_t CurrentUmask()
{
    // Reading it through umask() would change it for a moment under other threads.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool NamelessPossible()
{
#ifdef O_TMPFILE
    // Without /proc only a privileged process could link the file in later.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
#else
    return false;
#endif
}

ErrorOr<std::optional<int>> OpenNameless(int folder, mode_t mode, const std::string& shownPath,
                                         const std::string& judgedPath)
{
#ifdef O_TMPFILE
    if (!NamelessPossible())
        return std::optional<int>{};
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    switch (JudgeNameless(fd >= 0 ? fd : -errno)) {
    case NamelessMade::Made:
        return std::optional<int>{fd};
    case NamelessMade::NoneHere:
        return std::optional<int>{};
    case NamelessMade::Failed:
        break;
    }
    return ErrorFor(errno, shownPath, judgedPath);
#else
    static_cast<void>(folder);
    static_cast<void>(mode);
    static_cast<void>(shownPath);
    static_cast<void>(judgedPath);
    return std::optional<int>{};
#endif
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool LinksByDescriptor()
{
#ifdef AT_EMPTY_PATH
    return gLinkByDescriptor.load();
#else
    return false;
#endif
}

bool LinkByPathInstead(int error)
{
    if (error != ENOENT)
        return false;
    gLinkByDescriptor.store(false);
    return true;
}

namespace {

// The link itself: 0, or the errno it failed with.
int Link(int fd, int folder, const std::string& name)
{
#ifdef AT_EMPTY_PATH
    if (LinksByDescriptor()) {
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (!LinkByPathInstead(errno))
            return errno;
    }
#endif
    return ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

Status LinkNameless(int fd, int folder, const std::string& name, const std::string& shownPath)
{
    if (const int error = Link(fd, folder, name); error != 0)
        return NamingFailed(error, shownPath);
    return {};
}

Status LinkHidden(int fd, int folder, PendingName& pending, const std::string& shownPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const SignalsHeld held;
        const std::string temp = TempName();
        const int error = Link(fd, folder, temp);
        if (error == 0) {
            const int unrecorded = Record(folder, temp, pending);
            if (unrecorded == 0)
                return {};
            ::unlinkat(folder, temp.c_str(), 0);
            return ErrorFor(unrecorded, shownPath);
        }
        if (error != EEXIST)
            return ErrorFor(error, shownPath);
    }
    return ErrorFor(EEXIST, shownPath);
}

namespace {

// Creates `name` in `folder`, new, for its owner alone, and records it; the descriptor,
// or the errno that says why not.
int CreateRecorded(int folder, const std::string& name, PendingName& pending)
{
    const SignalsHeld held;
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -errno;
    const int unrecorded = Record(folder, name, pending);
    if (unrecorded == 0)
        return fd;
    ::close(fd);
    ::unlinkat(folder, name.c_str(), 0);
    return -unrecorded;
}

}  // namespace

ErrorOr<int> CreateHidden(int folder, PendingName& pending, const std::string& shownPath,
                          const std::string& judgedPath)
{
    int result = -EEXIST;
    for (int attempt = 0; attempt < 100 && result == -EEXIST; ++attempt)
        result = CreateRecorded(folder, TempName(), pending);
    if (result < 0)
        return ErrorFor(-result, shownPath, judgedPath);
    return result;
}

ErrorOr<int> CreateExclusive(int folder, const std::string& name, PendingName& pending,
                             const std::string& shownPath, const std::string& judgedPath)
{
    const int result = CreateRecorded(folder, name, pending);
    if (result < 0)
        return NamingFailed(-result, shownPath, judgedPath);
    return result;
}

Status GiveFinalMode(int fd, mode_t mode, const std::string& shownPath)
{
    if (::fchmod(fd, mode) == 0)
        return {};
    const int error = errno;
    if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
        // A mode other than the one asked for at creation shows that none is kept; FAT
        // and exFAT keep none even where the mount's mode happens to be 0600.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600)
            return {};
        if (KeepsNoModes(fd))
            return {};
    }
    return ErrorFor(error, shownPath);
}

}  // namespace varnel::posix

// The layer's answer to varnel/FileSystem.h.
void varnel::RemovePendingOutput() noexcept
{
    for (posix::Slot& slot : posix::gPending) {
        const int folder = slot.folder.load();
        if (folder >= 0)
            ::unlinkat(folder, slot.name.data(), 0);
    }
}
