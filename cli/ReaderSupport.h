#pragma once

// What list, verify and extract share: their common options, opening a joined file
// and reading its directory, and the words for what is wrong with one.

#include "CodePage.h"
#include "JoinedFileReader.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::cli {

// The joined file a reader command reads, and how.
struct JoinedFileOptions {
    std::string file;
    std::string layout = "auto";
    std::string codepage = NameCodec::kDefaultCodepage;
};

// Registers FILE and --layout on `command`, and --codepage unless the command decodes
// no names.
void AddJoinedFileOptions(CLI::App& command, JoinedFileOptions& options, bool withCodepage);

struct OpenedJoinedFile {
    std::unique_ptr<ReadableFile> file;
    JoinedDirectory directory;
};

// Whether a valid directory's entries are held in memory (extract plans with them all)
// or read again, a block at a time, by ForEachEntry (list writes them as they come).
enum class Entries { Held, Streamed };

// Opens the file and checks its directory; an I/O failure is reported here. The
// directory may still hold problems; its entries are held only when it has none and
// `entries` asks for them.
std::optional<OpenedJoinedFile> OpenJoinedFile(const JoinedFileOptions& options,
                                               Checking checking = Checking::Everything,
                                               Entries entries = Entries::Streamed);

// For list and extract: the code page's decoder, and the joined file once its directory
// has passed every check. Otherwise the reason has been reported (for a broken file,
// its first problem followed by `afterProblem`, found before any entry is held) and
// `exitCode` is how to end.
struct ValidJoinedFile {
    std::unique_ptr<NameDecoder> decoder;
    std::optional<OpenedJoinedFile> opened;
    int exitCode = 0;
};
ValidJoinedFile OpenValidJoinedFile(const JoinedFileOptions& options, const std::string& afterProblem,
                                    Entries entries = Entries::Held);

// What one problem is, with its entry and numbers: "entry 2 begins at byte 10, ...".
std::string DescribeProblem(const JoinedDirectory& directory, const Problem& problem);

// A name fit for a line of text: C0 control characters are shown as \xNN, C1 ones
// (U+0080 to U+009F) as \u0080 to \u009f.
std::string Printable(std::string_view text);
// Only the C1 controls escaped, as \u0080 to \u009f: the same in JSON strings.
std::string EscapeC1Controls(std::string_view text);
// Whether a C1 control (U+0080 to U+009F, in UTF-8) begins at `at`.
bool IsC1Control(std::string_view text, std::size_t at);

}  // namespace varnel::cli
