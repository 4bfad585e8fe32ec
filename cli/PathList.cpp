/*
 * Reads a list in blocks and adds each line that is not empty as a path. Open and ErrorFor hide
 * the platform's differences in opening a file and naming its failure. Paths added before a read
 * error stay in the list.
 */
#include "PathList.h"

#include "posix/Errno.h"
#ifdef _WIN32
#include "win32/Utf16.h"
#endif

#include <cerrno>
#include <cstdio>
#include <memory>

namespace varnel::cli {

namespace {

JoinError ErrorFor(int error, const std::string& path)
{
#ifdef _WIN32
    // The C library's errno values, as the POSIX layer words them.
    int code = kUnlistedErrnoBase + error;
    if (error == ENOENT)
        code = IoCode::FileNotFound;
    else if (error == EACCES || error == EPERM || error == EISDIR)
        code = IoCode::AccessDenied;
    else if (error == EMFILE || error == ENFILE)
        code = IoCode::TooManyOpenFiles;
    return JoinError{ErrorKind::Io, path, code, error};
#else
    return JoinError{ErrorKind::Io, path, IoCodeForErrno(error, path), error};
#endif
}

std::FILE* Open(const std::string& path)
{
#ifdef _WIN32
    // fopen would read the UTF-8 path in the ANSI code page.
    const auto wide = win32::Widen(path);
    if (!wide) {
        // The caller builds its error from errno whenever it gets no file, so a path that cannot
        // be widened must set one too.
        errno = ENOENT;
        return nullptr;
    }
    return ::_wfopen(wide->c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

Status PathList::AddLinesOf(const std::string& path)
{
    const bool standardInput = path == "-";
    std::FILE* file = standardInput ? stdin : Open(path);
    if (file == nullptr)
        return ErrorFor(errno, path);
    // A unique_ptr holding null does not call its deleter, so standard input is left open.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(standardInput ? nullptr : file, &std::fclose);

    std::string line;
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        std::string_view rest(block, n);
        for (auto newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
            line.append(rest.substr(0, newline));
#ifdef _WIN32
            // Tested on the collected line, so a "\r" that ended the block before is found too.
            if (line.ends_with('\r'))
                line.pop_back();
#endif
            if (!line.empty())
                Add(line);
            line.clear();
            rest.remove_prefix(newline + 1);
        }
        // A line cut by the block's end waits here: "ab" now and "c\n" next give "abc".
        line.append(rest);
        // A short count means the end or an error; ferror below tells which.
        if (n < sizeof block)
            break;
    }
    if (std::ferror(file))
        return ErrorFor(errno, standardInput ? std::string("standard input") : path);
    if (!line.empty())
        Add(line);
    return {};
}

}  // namespace varnel::cli
