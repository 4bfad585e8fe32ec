// varnel-cli extract: writes a joined file's entries into a folder. Nothing is written
// from a file that fails the directory's checks; no file is written outside the folder
// or through a symbolic link; no existing file is replaced without --overwrite; and a
// failure leaves no half-written file behind.

#include "ExtractCommand.h"

#include "Console.h"
#include "ManifestPlace.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "QuotePath.h"

#include "varnel/Extraction.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnel::cli {

namespace {

class ExtractProgress final : public ExtractObserver {
public:
    // `written`, where given, gathers every target once its file is in place.
    explicit ExtractProgress(std::vector<ExtractTarget>* written)
        : progress_("entries", StderrIsTerminal()), written_(written)
    {
    }
    ~ExtractProgress() override { progress_.End(); }
    ExtractProgress(const ExtractProgress&) = delete;
    ExtractProgress& operator=(const ExtractProgress&) = delete;

    void Started(std::size_t count) override { progress_.Start(count); }

    void Renamed(const ExtractTarget& target) override
    {
        progress_.End();
        const std::string entry = "entry " + std::to_string(target.index) + " \"" + Printable(target.storedName) + "\"";
        const std::string written = "; written as " + Printable(target.fileName);
        if (target.reason == ExtractTarget::Reason::Unsafe)
            Complain(entry + ": not usable as a file name here" + written);
        else if (target.reason == ExtractTarget::Reason::Duplicate)
            Complain(entry + ": an earlier entry has this name" + written);
        else if (target.reason == ExtractTarget::Reason::CaseTwin)
            Complain(entry + ": this folder takes it for an earlier entry's name, which differs in case alone" + written);
    }

    void Extracted(const ExtractTarget& target, std::uint64_t size) override
    {
        if (written_ != nullptr)
            written_->push_back(target);
        ++extracted_;
        progress_.Advance(size);
        progress_.Show();
    }

    void End() { progress_.End(); }
    std::size_t ExtractedCount() const { return extracted_; }

private:
    ProgressLine progress_;
    std::vector<ExtractTarget>* written_;
    std::size_t extracted_ = 0;
};

}  // namespace

ExtractCommand::ExtractCommand(CLI::App& app)
    : ReaderCommand(app, "extract", "Write the entries of a joined FILE, or the NAMEd ones, into files.")
{
    command_->add_option("-C,--directory", request_.folder, "The folder to write into")->capture_default_str();
    command_->add_flag("--overwrite", request_.overwrite, "Replace files that exist already");
    command_->add_flag_callback("--no-zone-mark", [this] { request_.keepZoneMark = false; },
                                "Windows: do not give the files the joined file's downloaded-from-the-internet mark");
    command_->add_flag("-v,--verbose", verbose_, "Say how the files are written");
    command_
        ->add_option("--manifest", manifest_,
                     "Also write MANIFEST, for join --manifest (DIR must lie within its folder)")
        ->type_name("MANIFEST");
    Reading reading;
    reading.afterProblem = "; nothing was extracted.";
    // The plan takes every entry at once.
    reading.entries = Entries::Held;
    AddJoinedFileOptions(reading);
    command_->add_option("names", request_.selection, "Extract only the entries of these names")->type_name("NAME");
}

int ExtractCommand::RunWithFile(const OpenedJoinedFile& joined)
{
    // A hidden file goes with an interrupted run, from the first one made on: the trial
    // of whether the folder tells case apart makes one too.
    RemoveOutputOnInterrupt();
    std::optional<ManifestPlace> manifest;
    if (!manifest_.empty()) {
        auto placed = PlaceManifest(manifest_, request_, joined);
        if (const auto* refusal = std::get_if<std::string>(&placed)) {
            Complain(*refusal);
            return kExitFailure;
        }
        manifest = std::move(std::get<ManifestPlace>(placed));
    }
    if (verbose_) {
        // As this folder takes these files; one it cannot open fails the extract below.
        const Placing placing = request_.overwrite ? Placing::Replace : Placing::NeverReplace;
        if (auto folder = DefaultFileSystem().OpenFolder(request_.folder); folder.ok()) {
            if (const std::string method = folder.value()->WritingMethod(placing); !method.empty())
                Complain("files are written with " + method);
        }
    }
    const ExtractSource source{joined.file, joined.path, joined.directory, *joined.decoder};
    std::vector<ExtractTarget> written;
    ExtractProgress progress(manifest ? &written : nullptr);
    auto extracted = ExtractEntries(DefaultFileSystem(), source, request_, progress);
    progress.End();
    if (!extracted.ok()) {
        Complain(DescribeExtractRefusal(extracted.error(), joined.codepage, progress.ExtractedCount() == 0));
        return kExitFailure;
    }

    const std::vector<std::string>& unmatched = extracted.value();
    for (const auto& name : unmatched)
        Complain(joined.path + ": no entry is named \"" + Printable(name) + "\".");
    if (!unmatched.empty()) {
        // A failed extract leaves no manifest, as a failed join leaves no output.
        if (manifest)
            Complain(QuotePath(manifest_) + ": not written, as a NAME matched no entry.");
        return kExitFailure;
    }
    if (manifest) {
        if (const auto failure = WriteManifestAt(*manifest, joined, written, request_.overwrite)) {
            Complain(*failure);
            return kExitFailure;
        }
    }
    return kExitSuccess;
}

}  // namespace varnel::cli
