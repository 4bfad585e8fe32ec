#include "TempFiles.h"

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
#include <sys/vfs.h>
#include <unistd.h>

namespace varnel {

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

// Linking by the descriptor itself (AT_EMPTY_PATH) skips a walk through /proc, but
// older kernels allow it only to privileged callers; after one refusal it is not tried
// again.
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

// Records `name` for the handlers; false (with errno) when every slot is taken. Call
// with signals held.
bool Record(int folder, const std::string& name, posix::PendingName& pending)
{
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (std::size_t i = 0; i < gPending.size(); ++i) {
        int expected = kFree;
        if (!gPending[i].folder.compare_exchange_strong(expected, kFilling))
            continue;
        std::snprintf(gPending[i].name.data(), gPending[i].name.size(), "%s", name.c_str());
        gPending[i].folder.store(folder);
        pending.name = name;
        pending.slot = static_cast<int>(i);
        return true;
    }
    errno = EMFILE;
    return false;
}

}  // namespace

namespace posix {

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

int OpenNameless(int folder, mode_t mode)
{
#ifdef O_TMPFILE
    if (NamelessPossible())
        return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    static_cast<void>(folder);
    static_cast<void>(mode);
#endif
    errno = EOPNOTSUPP;
    return -1;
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

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int LinkNameless(int fd, int folder, const std::string& name)
{
#ifdef AT_EMPTY_PATH
    if (LinksByDescriptor()) {
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (!LinkByPathInstead(errno))
            return -1;
    }
#endif
    return ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

int LinkHidden(int fd, int folder, PendingName& pending)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const SignalsHeld held;
        const std::string temp = TempName();
        if (LinkNameless(fd, folder, temp) == 0) {
            if (Record(folder, temp, pending))
                return 0;
            const int error = errno;
            ::unlinkat(folder, temp.c_str(), 0);
            errno = error;
            return -1;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

namespace {

int CreateRecorded(int folder, const std::string& name, PendingName& pending)
{
    const SignalsHeld held;
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (Record(folder, name, pending))
        return fd;
    const int error = errno;
    ::close(fd);
    ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    return -1;
}

}  // namespace

int CreateHidden(int folder, PendingName& pending)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = CreateRecorded(folder, TempName(), pending);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int CreateExclusive(int folder, const std::string& name, PendingName& pending)
{
    return CreateRecorded(folder, name, pending);
}

// What statfs calls FAT and exFAT (linux/magic.h).
constexpr decltype(statfs::f_type) kFatMagic = 0x4d44;
constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;

int GiveFinalMode(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    const int error = errno;
    if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
        // A mode other than the one asked for at creation shows that none is kept; FAT
        // and exFAT keep none even where the mount's mode happens to be 0600.
        struct stat st {};
        struct statfs fs {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600)
            return 0;
        if (::fstatfs(fd, &fs) == 0 && (fs.f_type == kFatMagic || fs.f_type == kExfatMagic))
            return 0;
    }
    errno = error;
    return -1;
}

}  // namespace posix

void RemovePendingOutput() noexcept
{
    for (Slot& slot : gPending) {
        const int folder = slot.folder.load();
        if (folder >= 0)
            ::unlinkat(folder, slot.name.data(), 0);
    }
}

}  // namespace varnel
