// varnel_faultfs SOURCE_DIR FAULTS_FILE MOUNTPOINT: SOURCE_DIR served read-only through
// FUSE, answering as network and FUSE file systems may. FAULTS_FILE holds one fault a
// line, "NAME KIND VALUE", NAME being the path below SOURCE_DIR:
//   NAME short N   every read of NAME returns at most N bytes
//   NAME eio O     a read starting at or beyond O fails with EIO; one starting before
//                  returns only the bytes up to O
//   NAME size S    getattr reports size S; reads still serve only the real bytes
//   NAME ino I     getattr reports inode number I
// The file is read again whenever it changed, so a test may change a file's answers
// while a run is going. Runs in the foreground on one thread; `fusermount -u` ends it.
// Every open is direct_io and no attribute is cached, so whatever is answered here is
// what the reader gets.

#define FUSE_USE_VERSION 26

#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Faults {
    std::optional<std::uint64_t> shortRead;
    std::optional<std::uint64_t> eioAt;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> ino;
};

std::string sourceDir;
std::string faultsFile;
std::map<std::string, Faults> faults;
struct stat faultsSeen {};
bool loaded = false;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads FAULTS_FILE again when it is not the one read last (another inode, size or
// change time); a missing file means no faults.
void Reload()
{
    struct stat st {};
    if (::stat(faultsFile.c_str(), &st) != 0)
        st = {};
    if (loaded && st.st_ino == faultsSeen.st_ino && st.st_size == faultsSeen.st_size &&
        SameTime(st.st_mtim, faultsSeen.st_mtim) && SameTime(st.st_ctim, faultsSeen.st_ctim))
        return;
    faultsSeen = st;
    loaded = true;
    faults.clear();
    std::ifstream in(faultsFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, kind;
        std::uint64_t value = 0;
        if (!(fields >> name >> kind >> value))
            continue;
        Faults& f = faults[name];
        if (kind == "short")
            f.shortRead = value;
        else if (kind == "eio")
            f.eioAt = value;
        else if (kind == "size")
            f.size = value;
        else if (kind == "ino")
            f.ino = value;
        else
            std::fprintf(stderr, "varnel_faultfs: unknown fault kind: %s\n", line.c_str());
    }
}

// The faults of a FUSE path ("/a/b" is "a/b" in FAULTS_FILE).
const Faults* FaultsOf(const char* path)
{
    Reload();
    const auto found = faults.find(path[0] == '/' ? path + 1 : path);
    return found == faults.end() ? nullptr : &found->second;
}

std::string Source(const char* path)
{
    return sourceDir + path;
}

void Apply(const char* path, struct stat* st)
{
    st->st_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    if (const Faults* f = FaultsOf(path)) {
        if (f->size)
            st->st_size = static_cast<off_t>(*f->size);
        if (f->ino)
            st->st_ino = static_cast<ino_t>(*f->ino);
    }
}

int GetAttr(const char* path, struct stat* st)
{
    if (::lstat(Source(path).c_str(), st) != 0)
        return -errno;
    Apply(path, st);
    return 0;
}

int ReadLink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = ::readlink(Source(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*)
{
    DIR* dir = ::opendir(Source(path).c_str());
    if (dir == nullptr)
        return -errno;
    std::string prefix = path;
    if (prefix.back() != '/')
        prefix += '/';
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        Apply((prefix + entry->d_name).c_str(), &st);
        if (fill(buffer, entry->d_name, &st, 0) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = ::open(Source(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;  // the caller gets exactly what Read answers, short or not
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    if (const Faults* f = FaultsOf(path)) {
        if (f->eioAt) {
            if (static_cast<std::uint64_t>(offset) >= *f->eioAt)
                return -EIO;
            size = std::min<std::uint64_t>(size, *f->eioAt - static_cast<std::uint64_t>(offset));
        }
        if (f->shortRead)
            size = std::min<std::uint64_t>(size, *f->shortRead);
    }
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, struct fuse_file_info* fi)
{
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char*, struct statvfs* st)
{
    return ::statvfs(sourceDir.c_str(), st) != 0 ? -errno : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: varnel_faultfs SOURCE_DIR FAULTS_FILE MOUNTPOINT\n");
        return 2;
    }
    char* source = ::realpath(argv[1], nullptr);
    char* faultsPath = ::realpath(argv[2], nullptr);
    if (source == nullptr || faultsPath == nullptr) {
        std::fprintf(stderr, "varnel_faultfs: %s or %s: %s\n", argv[1], argv[2], std::strerror(errno));
        return 1;
    }
    sourceDir = source;
    faultsFile = faultsPath;
    std::free(source);
    std::free(faultsPath);

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.statfs = StatFs;
    std::string program = argv[0];
    std::string foreground = "-f";
    std::string single = "-s";
    std::string options = "-o";
    std::string optionList =
        "ro,fsname=varnel_faultfs,subtype=varnel_faultfs,use_ino,attr_timeout=0,entry_timeout=0,negative_timeout=0";
    std::string mountpoint = argv[3];
    char* args[] = {program.data(), foreground.data(), single.data(), options.data(), optionList.data(),
                    mountpoint.data(), nullptr};
    return fuse_main(6, args, &ops, nullptr);
}
