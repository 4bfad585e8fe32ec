/*
 * Turns error and problem values into the lines a user reads. DescribeError is the common path for
 * file errors: it picks a reason by kind, from IoText for system failures and from a table for the
 * rest, and puts the quoted path before it. DescribeExtractRefusal rewords one case and hands the
 * others on. DescribeProblem works apart from these, on a joined file's directory, and its text
 * has neither path nor closing full stop. Complain alone writes; the others return strings.
 */
#include "Messages.h"

#include "Console.h"
#include "LayoutNames.h"
#include "QuotePath.h"

#include <array>

namespace varnel::cli {

namespace {

struct KindText {
    ErrorKind kind;
    const char* text;
};

// Looked up by DescribeError for kinds its switch does not name. A kind with neither a row here
// nor a case there would leave the reason empty. The text for NameNotEncodable ends in a space
// because the code page's name is appended to it.
constexpr std::array kRefusalTexts{
    KindText{ErrorKind::OutputIsInput, "the output is this input; nothing was written"},
    KindText{ErrorKind::InputTooLarge, "file is 4 GiB or larger"},
    KindText{ErrorKind::InputBeyond4GiB, "file's data would begin 4 GiB or more into the output"},
    KindText{ErrorKind::InputChanged, "file changed during the join"},
    KindText{ErrorKind::NameNotEncodable, "name cannot be written in code page "},
    KindText{ErrorKind::TargetExists, "already exists; use --overwrite to replace it"},
    KindText{ErrorKind::FolderInTheWay, "a folder is in the way; nothing was extracted"},
    KindText{ErrorKind::TargetIsSource, "is the joined file being read; nothing was extracted"},
    KindText{ErrorKind::DataMissing, "file ends before the bytes its directory promises; it changed or was cut short"},
};

std::string IoText(const Error& error)
{
    // The table's "Disk full" would send the user looking for space that is there.
    if (error.fileTooLarge)
        return "File too large for this file system or limit";
    // The system's words are added only to the general "I/O error" text, and only where there is
    // an errno to explain.
    std::string text = IoErrorText(error.code);
    // A code outside the known table says little by itself; the system's own words help.
    if (text.starts_with("I/O error") && error.sysErrno != 0)
        text += std::string(" (") + SystemErrorText(error.sysErrno) + ")";
    return text;
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

}  // namespace

void Complain(std::string_view line)
{
    // Put together first and handed over in one call, so the prefix, the line and its newline stay
    // together.
    std::string text = "varnel-cli: ";
    text.append(line);
    text += '\n';
    WriteStderr(text);
}

std::string DescribeError(const Error& error, const std::string& codepage)
{
    std::string reason;
    switch (error.kind) {
    case ErrorKind::Io:
        reason = IoText(error);
        break;
    case ErrorKind::OutputNotCreated:
        reason = "cannot create the output: " + IoText(error);
        break;
    default:
        for (const auto& entry : kRefusalTexts) {
            if (entry.kind == error.kind)
                reason = entry.text;
        }
        // The one kind that uses `codepage`; for the others its value does not matter.
        if (error.kind == ErrorKind::NameNotEncodable)
            reason += codepage;
        break;
    }
    // Added whatever the kind, since a reader of the stream must learn that what it received is
    // incomplete.
    if (error.partialOutput)
        reason += "; the output stream holds a partial file";
    std::string line = QuotePath(error.path) + ": " + reason;
    // A reason may bring its own full stop, which must not be doubled. The line is never empty
    // here, as it holds at least the colon and space.
    if (line.back() != '.')
        line += '.';
    return line;
}

std::string DescribeExtractRefusal(const Error& error, const std::string& codepage, bool nothingExtracted)
{
    // Both conditions are needed: once files have been written, "nothing was extracted" would be
    // untrue, so the same kind then gets the general wording.
    if (nothingExtracted && error.kind == ErrorKind::TargetExists)
        return QuotePath(error.path) + ": already exists; nothing was extracted (--overwrite replaces it).";
    return DescribeError(error, codepage);
}

std::string DescribeCodecFailure(const Error& error)
{
    return "cannot load code page " + QuotePath(error.path) + ": " + IoText(error) + ".";
}

// The numbers in a Problem change meaning with its kind: `found` may be a size, an offset or an
// end, and `expected` what it is measured against. Each case must therefore be read with its own
// wording, and whoever fills a Problem must agree with it.
std::string DescribeProblem(const JoinedDirectory& directory, const Problem& problem)
{
    const std::string entry = "entry " + Number(problem.index);
    const std::string fileEnd = "the end of the file (" + Number(directory.fileSize) + " bytes)";
    switch (problem.kind) {
    case ProblemKind::TooShort:
        return "not a joined file: it has " + Number(problem.found) + " bytes, too few for the " +
               Number(problem.expected) + "-byte count";
    case ProblemKind::NoEntries:
        return "not a joined file: the count is 0, but a joined file holds at least 1 entry";
    // Here `found` is where the directory would end, worked out from the count, and not a number
    // read from the file.
    case ProblemKind::DirectoryTooLarge:
        return "not a joined file: a directory of " + Number(directory.count) + " entries would end at byte " +
               Number(problem.found) + ", behind " + fileEnd;
    // No layout fits, so the first offsets of both are shown: `expected` belongs to VID and
    // `other` to SND.
    case ProblemKind::UnknownLayout:
        return "not a joined file: entry 0 begins at byte " + Number(problem.found) + ", but with " +
               Number(directory.count) + " entries it must begin at byte " + Number(problem.expected) +
               " (VID) or " + Number(problem.other) + " (SND)";
    case ProblemKind::FirstOffset:
        return "entry 0 begins at byte " + Number(problem.found) + ", but with " + Number(directory.count) + " " +
               ShownLayoutName(directory.layout) + " entries it must begin at byte " + Number(problem.expected);
    case ProblemKind::OffsetInDirectory:
        return entry + " begins at byte " + Number(problem.found) + ", inside the directory, which ends at byte " +
               Number(problem.expected);
    case ProblemKind::OffsetBeyondEnd:
        return entry + " begins at byte " + Number(problem.found) + ", behind " + fileEnd;
    // Needs an index of at least 1, as it names the entry before: entry 3 at byte 40 after entry 2
    // at byte 64 gives found 40 and expected 64.
    case ProblemKind::OffsetDecreases:
        return entry + " begins at byte " + Number(problem.found) + ", before entry " +
               Number(problem.index - 1) + " (byte " + Number(problem.expected) + ")";
    // `found` is the entry's end, so the size is won back by subtraction: offset 100 and end 150
    // give size 50.
    case ProblemKind::SizeBeyondEnd:
        return entry + " (offset " + Number(problem.entryOffset) + ", size " +
               Number(problem.found - problem.entryOffset) + ") ends at byte " + Number(problem.found) + ", behind " +
               fileEnd;
    // `expected` is the next entry's offset, so this kind is not for the last entry, which has
    // none after it.
    case ProblemKind::SizeMismatch:
        return entry + " (offset " + Number(problem.entryOffset) + ", size " +
               Number(problem.found - problem.entryOffset) + ") ends at byte " + Number(problem.found) +
               ", but entry " + Number(problem.index + 1) + " begins at byte " + Number(problem.expected);
    // `expected` is the file's size and must not be below `found`: 1000 and 999 leave 1 "byte",
    // 1000 and 990 leave 10 "bytes".
    case ProblemKind::TrailingBytes:
        return "the last entry, " + entry + ", ends at byte " + Number(problem.found) + ", but the file has " +
               Number(problem.expected) + " bytes: " + Number(problem.expected - problem.found) +
               (problem.expected - problem.found == 1 ? " byte" : " bytes") + " behind it belong to no entry";
    }
    return "unknown problem";
}

}  // namespace varnel::cli
