/*
 * Carries a reader command from its parsed options to a joined file with a checked directory, and
 * words whatever goes wrong on the way. OpenValidJoinedFile builds on OpenJoinedFile: it adds the
 * decoder before it and the refusal of a broken directory after it, worded by DescribeProblem. The
 * remaining functions make text fit for a terminal or for JSON by escaping control characters;
 * both escapers share IsC1Control and C1Escape, so they agree on what a C1 control is and how it
 * looks.
 */
#include "ReaderSupport.h"

#include "LayoutNames.h"
#include "Messages.h"

#include <cstdio>

namespace varnel::cli {

namespace {

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

}  // namespace

void AddJoinedFileOptions(CLI::App& command, JoinedFileOptions& options, bool withCodepage)
{
    command.add_option("--layout", options.layout, "Directory layout: auto (told apart by the first offset), vid or snd")
        ->check(CLI::IsMember(LayoutOptionNames(true)))
        ->capture_default_str();
    // Without the option, options.codepage keeps its default, which OpenJoinedFile still hands to
    // DescribeError.
    if (withCodepage)
        command.add_option("--codepage", options.codepage, "Code page of the names in the directory")->capture_default_str();
    command.add_option("file", options.file, "The joined file")->required()->type_name("FILE");
}

std::optional<OpenedJoinedFile> OpenJoinedFile(const JoinedFileOptions& options, Checking checking, Entries entries)
{
    FileSystem& fileSystem = DefaultFileSystem();
    auto opened = fileSystem.OpenReadable(options.file);
    if (!opened.ok()) {
        Complain(DescribeError(opened.error(), options.codepage));
        return std::nullopt;
    }
    const LayoutOption layout = LayoutOptionFrom(options.layout);
    auto read = entries == Entries::Held ? ReadDirectory(*opened.value(), options.file, layout, checking)
                                         : CheckDirectory(*opened.value(), options.file, layout, checking);
    // Only a failure to read ends here. A directory with problems counts as read and is returned,
    // so the caller has to ask Valid() itself.
    if (!read.ok()) {
        Complain(DescribeError(read.error(), options.codepage));
        return std::nullopt;
    }
    return OpenedJoinedFile{std::move(opened.value()), std::move(read.value())};
}

ValidJoinedFile OpenValidJoinedFile(const JoinedFileOptions& options, const std::string& afterProblem,
                                    Entries entries)
{
    ValidJoinedFile result;
    // The code page is settled before the file is touched, so a mistyped one is a usage error even
    // when the file is missing too.
    result.decoder = NameDecoder::Open(options.codepage);
    if (!result.decoder) {
        Complain("unknown code page: " + options.codepage);
        result.exitCode = kExitUsage;
        return result;
    }
    // Only the first problem is told, so the check stops there.
    result.opened = OpenJoinedFile(options, Checking::UntilFirstProblem, entries);
    if (!result.opened) {
        result.exitCode = kExitFailure;
        return result;
    }
    const JoinedDirectory& directory = result.opened->directory;
    if (!directory.Valid()) {
        Complain(options.file + ": " + DescribeProblem(directory, directory.problems.front()) + afterProblem);
        // `opened` stays filled although the directory is refused, so a caller must go by exitCode
        // and not by whether there is a file.
        result.exitCode = kExitFailure;
    }
    return result;
}

std::string DescribeProblem(const JoinedDirectory& directory, const Problem& problem)
{
    const std::string entry = "entry " + Number(problem.index);
    const std::string fileEnd = "the end of the file (" + Number(directory.fileSize) + " bytes)";
    // What `found`, `expected` and `other` hold depends on the kind: byte positions for most, byte
    // counts for TooShort. Whoever reports a problem and the case that words it must agree on
    // this.
    switch (problem.kind) {
    case ProblemKind::TooShort:
        return "not a joined file: it has " + Number(problem.found) + " bytes, too few for the " +
               Number(problem.expected) + "-byte count";
    case ProblemKind::NoEntries:
        return "not a joined file: the count is 0, but a joined file holds at least 1 entry";
    case ProblemKind::DirectoryTooLarge:
        return "not a joined file: a directory of " + Number(directory.count) + " entries would end at byte " +
               Number(problem.found) + ", behind " + fileEnd;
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
    // Here `expected` is the offset of the entry before, so the index must be at least 1.
    case ProblemKind::OffsetDecreases:
        return entry + " begins at byte " + Number(problem.found) + ", before entry " +
               Number(problem.index - 1) + " (byte " + Number(problem.expected) + ")";
    // `found` is where the entry ends, not its size: offset 100 and found 150 are shown as size
    // 50.
    case ProblemKind::SizeBeyondEnd:
        return entry + " (offset " + Number(problem.entryOffset) + ", size " +
               Number(problem.found - problem.entryOffset) + ") ends at byte " + Number(problem.found) + ", behind " +
               fileEnd;
    case ProblemKind::SizeMismatch:
        return entry + " (offset " + Number(problem.entryOffset) + ", size " +
               Number(problem.found - problem.entryOffset) + ") ends at byte " + Number(problem.found) +
               ", but entry " + Number(problem.index + 1) + " begins at byte " + Number(problem.expected);
    // `expected` is the file's size and must not be below `found`, or the unsigned difference
    // wraps. An end at 90 in a file of 91 bytes leaves "1 byte".
    case ProblemKind::TrailingBytes:
        return "the last entry, " + entry + ", ends at byte " + Number(problem.found) + ", but the file has " +
               Number(problem.expected) + " bytes: " + Number(problem.expected - problem.found) +
               (problem.expected - problem.found == 1 ? " byte" : " bytes") + " behind it belong to no entry";
    }
    return "unknown problem";
}

// U+0080 to U+009F: a terminal obeys these as it does the C0 controls (U+009B starts a
// control sequence), and U+0085 breaks a line for Unicode-aware readers.
bool IsC1Control(std::string_view text, std::size_t at)
{
    // In UTF-8 these characters are 0xc2 followed by 0x80 to 0x9f; c2 a0, the no-break space, is
    // already outside. 0xc2 is never a continuation byte, so a scan byte by byte cannot hit the
    // middle of another character. The casts matter where plain char is signed.
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xc2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

static std::string C1Escape(char second)
{
    char escaped[7];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(second));
    return escaped;
}

std::string EscapeC1Controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsC1Control(text, at))
            out += C1Escape(text[++at]);
        else
            out += text[at];
    }
    return out;
}

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A line feed becomes \x0a, and DEL is treated like the C0 controls. Other bytes from 0x80
        // up pass unchanged unless they form a C1 control, so UTF-8 letters survive. Backslashes
        // are not doubled: the result is for showing, not for reading back.
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else if (IsC1Control(text, at)) {
            out += C1Escape(text[++at]);
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace varnel::cli
