/*
 * Binds a joined file's options to the command's own members and, after the parse, turns them into
 * an open file with a checked directory for RunWithFile. AddJoinedFileOptions has to come before
 * the parse, since Run goes by the Reading it stored. Run settles the code page first, then opens
 * the file and reads its directory, then looks at the problems found; a failure at one of these
 * steps is told and ends the command before RunWithFile is reached.
 */
#include "ReaderCommand.h"

#include "LayoutNames.h"
#include "Messages.h"

#include "varnel/FileSystem.h"
#include "varnel/Try.h"

#include <memory>
#include <optional>

namespace varnel::cli {

namespace {

struct OpenFile {
    std::unique_ptr<ReadableFile> file;
    JoinedDirectory directory;
};

// "auto" names no layout: the reader tells them apart.
LayoutOption LayoutOptionFrom(const std::string& name)
{
    const std::optional<Layout> layout = LayoutFromName(name);
    // A name that LayoutFromName does not know comes out as Auto, and a known layout other than
    // Snd as Vid, so a further layout would need its own case here.
    if (!layout)
        return LayoutOption::Auto;
    return *layout == Layout::Snd ? LayoutOption::Snd : LayoutOption::Vid;
}

ErrorOr<OpenFile> Open(const std::string& path, LayoutOption layout, Checking checking, Entries entries)
{
    std::unique_ptr<ReadableFile> file = TRY(DefaultFileSystem().OpenReadable(path));
    JoinedDirectory directory = TRY(entries == Entries::Held ? ReadDirectory(*file, path, layout, checking)
                                                             : CheckDirectory(*file, path, layout, checking));
    return OpenFile{std::move(file), std::move(directory)};
}

}  // namespace

void ReaderCommand::AddJoinedFileOptions(const Reading& reading)
{
    reading_ = reading;
    command_
        ->add_option("--layout", options_.layout, "Directory layout: auto (told apart by the first offset), vid or snd")
        ->check(CLI::IsMember(LayoutOptionNames(true)))
        ->capture_default_str();
    if (reading.decodesNames) {
        command_->add_option("--codepage", options_.codepage, "Code page of the names in the directory")
            ->capture_default_str();
    }
    command_->add_option("file", options_.file, "The joined file")->required()->type_name("FILE");
}

int ReaderCommand::Run()
{
    std::unique_ptr<NameDecoder> decoder;
    // Without names to decode, the decoder stays null and options_.codepage keeps its default,
    // which DescribeError still receives below.
    if (reading_.decodesNames) {
        decoder = NameDecoder::Open(options_.codepage);
        if (!decoder) {
            Complain("unknown code page: " + options_.codepage);
            return kExitUsage;
        }
    }
    // Where a problem refuses the file, only the first is told, so the check stops there.
    const Checking checking = reading_.validOnly ? Checking::UntilFirstProblem : Checking::Everything;
    auto opened = Open(options_.file, LayoutOptionFrom(options_.layout), checking, reading_.entries);
    if (!opened.ok()) {
        Complain(DescribeError(opened.error(), options_.codepage));
        return kExitFailure;
    }
    const JoinedDirectory& directory = opened.value().directory;
    if (reading_.validOnly && !directory.Valid()) {
        Complain(options_.file + ": " + DescribeProblem(directory, directory.problems.front()) +
                 reading_.afterProblem);
        return kExitFailure;
    }
    // These are references and a raw pointer into options_, `opened` and `decoder`, which live
    // until Run returns; a command must not keep them beyond RunWithFile.
    return RunWithFile({options_.file, options_.codepage, *opened.value().file, directory, decoder.get()});
}

}  // namespace varnel::cli
