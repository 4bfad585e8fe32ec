#pragma once

// Errors are values: every operation of the join returns either its result or an
// Error that says what failed and where. Each front end words them for its user.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace varnel {

enum class ErrorKind {
    Io,                // a file operation on `path` failed; `code` picks the text
    OutputNotCreated,  // the output at `path` could not be created; `code` as for Io
    OutputIsInput,     // the output names the same file as the input at `path`
    InputTooLarge,     // the input at `path` is 4 GiB or larger
    InputBeyond4GiB,   // the input's bytes would begin 4 GiB or more into the output
    InputChanged,      // the input yielded fewer bytes than were recorded in the scan
    NameNotEncodable,  // the input's name has a character the code page cannot hold
    TargetExists,      // something already stands at `path` and was not to be replaced
    FolderInTheWay,    // a folder stands at `path`, where a file was to be written
    TargetIsSource,    // the file at `path` is the one being read, and was to be replaced
    DataMissing,       // the joined file at `path` ended before an entry's bytes did
    Cancelled,         // the user stopped the run (the observer said so); `path` is empty
    SourceChanged,     // the file at `path` is no longer the one that was read, and is left alone
    NoEntries,         // a joined file of no entries was to be written at `path`; nothing was
};

struct Error {
    ErrorKind kind = ErrorKind::Io;
    std::string path;
    int code = 0;       // one of IoCode's values, or another code (Io, OutputNotCreated)
    int sysErrno = 0;   // the platform's own error number, where there was one
    // The output is a stream that already holds part of the joined file.
    bool partialOutput = false;
    // A write met a limit on the size of one file (of the file system or of the
    // process), not a full disk; `code` still says DiskFull, as the table has no other.
    bool fileTooLarge = false;
};

// Codes whose texts are fixed; any other code reads "I/O error <code>".
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
}  // namespace IoCode

// The text of an I/O error code, without a closing full stop.
std::string IoErrorText(int code);

template <typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : value_(std::move(value)) {}            // NOLINT: implicit by design
    ErrorOr(Error error) : value_(std::move(error)) {}    // NOLINT: implicit by design

    bool ok() const { return value_.index() == 0; }
    T& value() { return std::get<0>(value_); }
    const T& value() const { return std::get<0>(value_); }
    Error& error() { return std::get<1>(value_); }
    const Error& error() const { return std::get<1>(value_); }

private:
    std::variant<T, Error> value_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : error_(std::move(error)) {}    // NOLINT: implicit by design

    bool ok() const { return !error_.has_value(); }
    Error& error() { return *error_; }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = ErrorOr<void>;

}  // namespace varnel
