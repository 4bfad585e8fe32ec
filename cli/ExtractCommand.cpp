// varnel-cli extract: writes a joined file's entries into a folder. Nothing is written
// from a file that fails the directory's checks; no file is written outside the folder
// or through a symbolic link; no existing file is replaced without --overwrite; and a
// failure leaves no half-written file behind.

#include "ExtractCommand.h"

#include "Console.h"
#include "Extraction.h"
#include "Messages.h"
#include "ProgressLine.h"

namespace varnel::cli {

namespace {

std::string InFolder(const std::string& folder, const std::string& name)
{
#ifdef _WIN32
    // The same path the file layer names in its own errors.
    if (folder.empty() || folder.ends_with('\\') || folder.ends_with('/') || folder.ends_with(':'))
        return folder + name;
    return folder + "\\" + name;
#else
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
#endif
}

void ReportRename(const ExtractTarget& target)
{
    const std::string entry = "entry " + std::to_string(target.index) + " \"" + Printable(target.storedName) + "\"";
    if (target.reason == ExtractTarget::Reason::Unsafe)
        Complain(entry + ": not usable as a file name here; written as " + Printable(target.fileName));
    else if (target.reason == ExtractTarget::Reason::Duplicate)
        Complain(entry + ": an earlier entry has this name; written as " + Printable(target.fileName));
    else if (target.reason == ExtractTarget::Reason::CaseTwin)
        Complain(entry + ": this folder takes it for an earlier entry's name, which differs in case alone; written as " +
                 Printable(target.fileName));
}

}  // namespace

ExtractCommand::ExtractCommand(CLI::App& app)
    : Command(app, "extract", "Write the entries of a joined FILE, or the NAMEd ones, into files.")
{
    command_->add_option("-C,--directory", options_.folder, "The folder to write into")->capture_default_str();
    command_->add_flag("--overwrite", options_.overwrite, "Replace files that exist already");
    command_->add_flag("--no-zone-mark", options_.noZoneMark,
                       "Windows: do not give the files the joined file's downloaded-from-the-internet mark");
    AddJoinedFileOptions(*command_, options_.joined, true);
    command_->add_option("names", options_.selection, "Extract only the entries of these names")->type_name("NAME");
}

int ExtractCommand::Run()
{
    const ExtractOptions& options = options_;
    const std::string& codepage = options.joined.codepage;
    const ValidJoinedFile joined = OpenValidJoinedFile(options.joined, "; nothing was extracted.");
    if (joined.exitCode != 0)
        return joined.exitCode;
    const auto& decoder = joined.decoder;
    const JoinedDirectory& directory = joined.opened->directory;

    ExtractPlan plan = PlanExtraction(directory, *decoder, options.selection);
    // A hidden file goes with an interrupted run, from the first one made on: the trial
    // of whether the folder tells case apart makes one too.
    RemoveOutputOnInterrupt();
    auto openedFolder = DefaultFileSystem().OpenFolder(options.folder);
    if (!openedFolder.ok()) {
        Complain(DescribeError(openedFolder.error(), codepage));
        return kExitFailure;
    }
    Folder& folder = *openedFolder.value();
    // Files from a downloaded file stay downloaded files, so that the system still warns
    // before running or opening them.
    if (!options.noZoneMark) {
        if (auto mark = joined.opened->file->ZoneMark())
            folder.MarkNewFiles(*mark);
    }
    if (auto fitted = NumberCaseTwinsFor(plan, folder); !fitted.ok()) {
        Complain(DescribeError(fitted.error(), codepage));
        return kExitFailure;
    }

    if (!options.overwrite) {
        // Every target is looked at before anything is written, so that a run that
        // would have to stop part way for an existing file does not start.
        for (const auto& target : plan.targets) {
            auto contains = folder.Contains(target.fileName);
            if (!contains.ok()) {
                Complain(DescribeError(contains.error(), codepage));
                return kExitFailure;
            }
            if (contains.value()) {
                Complain(InFolder(options.folder, Printable(target.fileName)) +
                         ": already exists; nothing was extracted (--overwrite replaces it).");
                return kExitFailure;
            }
        }
    }

    Extractor extractor(*joined.opened->file, options.joined.file);
    ProgressLine progress("entries", StderrIsTerminal());
    progress.Start(plan.targets.size());
    for (const auto& target : plan.targets) {
        const DirectoryEntry& entry = directory.entries[target.index];
        if (target.reason != ExtractTarget::Reason::AsStored) {
            progress.End();
            ReportRename(target);
        }
        if (auto done = extractor.Extract(entry, folder, target.fileName, options.overwrite); !done.ok()) {
            progress.End();
            Complain(DescribeError(done.error(), codepage));
            return kExitFailure;
        }
        progress.Advance(entry.size);
        progress.Show();
    }
    progress.End();

    for (const auto& name : plan.unmatched)
        Complain(options.joined.file + ": no entry is named \"" + Printable(name) + "\".");
    return plan.unmatched.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace varnel::cli
