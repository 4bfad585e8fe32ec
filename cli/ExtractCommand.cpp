// varnel-cli extract: writes a joined file's entries into a folder. Nothing is written
// from a file that fails the directory's checks; no file is written outside the folder
// or through a symbolic link; no existing file is replaced without --overwrite; and a
// failure leaves no half-written file behind.

#include "ExtractCommand.h"

#include "Console.h"
#include "Manifest.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "QuotePath.h"

#include "varnel/Extraction.h"
#include "varnel/FileNameRules.h"

#include <memory>
#include <optional>
#include <span>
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

// A name found taken before anything was written is the user's to resolve, as the
// option says; one taken later, while the files are written, reads as any other error.
std::string DescribeRefusal(const Error& error, const std::string& codepage, bool nothingExtracted)
{
    if (nothingExtracted && error.kind == ErrorKind::TargetExists)
        return QuotePath(error.path) + ": already exists; nothing was extracted (--overwrite replaces it).";
    return DescribeError(error, codepage);
}

// Where --manifest goes, found and checked before anything is extracted: its folder,
// held open so that it is written where it was checked, its name there, and the way from
// that folder to the files'.
struct ManifestPlace {
    std::unique_ptr<Folder> folder;
    std::string name;
    std::string toFiles;  // "" when the files go into the manifest's own folder
    std::unique_ptr<NameCodec> codec;
};

// The manifest goes where any extracted file could: not over a file without
// --overwrite, never over a folder or the joined file being read. Its paths are
// relative to its own folder and may not climb out of it, so the files must go into
// that folder or below it; and where they go into the same folder, none may take the
// manifest's name. Returns the place, or the line that says why not.
std::variant<ManifestPlace, std::string> PlaceManifest(const std::string& path, const ExtractRequest& request,
                                                       const OpenedJoinedFile& joined)
{
    const std::string shown = QuotePath(path);
    const std::string nothing = "; nothing was extracted.";
    ManifestPlace place;
    place.name = std::string(FileNamePart(path));
    if (!IsSinglePathComponent(place.name))
        return shown + ": names a folder, not a file to write the manifest to" + nothing;
    const std::string folderPath = ManifestFolder(path);
    FileSystem& files = DefaultFileSystem();
    auto folder = files.OpenFolder(folderPath);
    if (!folder.ok())
        return DescribeError(folder.error(), joined.codepage);
    place.folder = std::move(folder.value());
    const auto there = place.folder->Lookup(place.name);
    if (!there.ok())
        return DescribeError(there.error(), joined.codepage);
    if (there.value().kind != NameInFolder::Kind::Nothing) {
        if (!request.overwrite)
            return shown + ": already exists; nothing was extracted (--overwrite replaces it).";
        if (there.value().kind == NameInFolder::Kind::Folder)
            return DescribeError(Error{ErrorKind::FolderInTheWay, path, 0, 0}, joined.codepage);
        if (joined.file.Id() != FileId{} && there.value().id == joined.file.Id())
            return DescribeError(Error{ErrorKind::TargetIsSource, path, 0, 0}, joined.codepage);
    }

    const auto realFolder = files.RealPath(folderPath);
    if (!realFolder.ok())
        return DescribeError(realFolder.error(), joined.codepage);
    const auto realFiles = files.RealPath(request.folder);
    if (!realFiles.ok())
        return DescribeError(realFiles.error(), joined.codepage);
    const std::optional<std::string> below = PathBelow(realFolder.value(), realFiles.value());
    if (!below)
        return QuotePath(request.folder) + ": lies outside the manifest's folder, and a manifest names only files "
                                          "within its own folder" + nothing;
    place.toFiles = *below;
    if (place.toFiles.empty()) {
        // Compared as a folder that ignores case would, where a twin would take its place.
        const std::string key = UpperCaseName(place.name);
        const ExtractPlan plan = PlanExtraction(joined.directory, *joined.decoder, request.selection, request.rules);
        for (const ExtractTarget& target : plan.targets) {
            if (UpperCaseName(target.fileName) == key)
                return shown + ": entry " + std::to_string(target.index) + " \"" + Printable(target.storedName) +
                       "\" would be extracted under this name too" + nothing;
        }
    }

    std::optional<Error> loadFailure;
    place.codec = NameCodec::Open(joined.codepage, &loadFailure);
    if (!place.codec)
        return loadFailure ? DescribeCodecFailure(*loadFailure) : "unknown code page: " + joined.codepage;
    return place;
}

// The manifest of the entries extracted, written aside and put in place as each file
// is; the line that says why it is not there, or nothing.
std::optional<std::string> WriteManifestAt(ManifestPlace& place, const OpenedJoinedFile& joined,
                                           const std::vector<ExtractTarget>& written, bool overwrite)
{
    Manifest manifest;
    manifest.layout = joined.directory.layout;
    manifest.codepage = joined.codepage;
    manifest.entries.reserve(written.size());
    for (const ExtractTarget& target : written) {
        const NameField& stored = joined.directory.entries[target.index].name;
        manifest.entries.push_back(ManifestEntry{
            target.storedName, place.toFiles.empty() ? target.fileName : place.toFiles + "/" + target.fileName,
            FieldToKeep(stored, target.storedName, manifest.layout, *place.codec)});
    }
    const std::string text = WriteManifest(manifest);
    auto made = place.folder->MakeFile(place.name, overwrite ? Placing::Replace : Placing::NeverReplace);
    if (!made.ok())
        return DescribeError(made.error(), joined.codepage);
    OutputFile& output = *made.value();
    Status done = output.Write(std::as_bytes(std::span(text.data(), text.size())));
    if (!done.ok())
        output.Discard();
    else
        done = output.Commit();
    if (!done.ok())
        return DescribeError(done.error(), joined.codepage);
    return std::nullopt;
}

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
        Complain(DescribeRefusal(extracted.error(), joined.codepage, progress.ExtractedCount() == 0));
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
