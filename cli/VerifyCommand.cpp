// varnel-cli verify: every check of a joined file's count and directory, one line per
// problem for the first of them and one more line counting the rest. Nothing is
// written, and no entry is held: the directory is checked a block at a time.

#include "VerifyCommand.h"

#include "Console.h"
#include "LayoutNames.h"
#include "Messages.h"

namespace varnel::cli {

VerifyCommand::VerifyCommand(CLI::App& app)
    : ReaderCommand(app, "verify", "Check a joined FILE's count and directory; write nothing.")
{
    Reading reading;
    reading.decodesNames = false;
    // Every problem is verify's to tell.
    reading.validOnly = false;
    AddJoinedFileOptions(reading);
}

int VerifyCommand::RunWithFile(const OpenedJoinedFile& joined)
{
    const std::string& file = joined.path;
    const JoinedDirectory& directory = joined.directory;
    if (directory.Valid()) {
        WriteStdout(file + ": OK (" + ShownLayoutName(directory.layout) + ", " + std::to_string(directory.count) +
                    (directory.count == 1 ? " entry, " : " entries, ") + std::to_string(directory.fileSize) +
                    " bytes)\n");
        return kExitSuccess;
    }
    for (const auto& problem : directory.problems)
        WriteStdout(file + ": " + DescribeProblem(directory, problem) + "\n");
    if (directory.moreProblems > 0) {
        WriteStdout(file + ": and " + std::to_string(directory.moreProblems) +
                    (directory.moreProblems == 1 ? " more problem\n" : " more problems\n"));
    }
    return kExitFailure;
}

}  // namespace varnel::cli
