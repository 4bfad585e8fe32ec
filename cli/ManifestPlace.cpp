/*
 * Refuses a manifest that could not be written or could not name the files, before the extraction
 * begins, and writes it from the entries extracted. PlaceManifest fills one ManifestPlace step by
 * step, each check reading what earlier steps put there, and the first refusal ends it with the
 * line to tell. WriteManifestAt then takes that same place, using its open folder, name, way to
 * the files and codec, so it needs a place that PlaceManifest returned.
 */
#include "ManifestPlace.h"

#include "Manifest.h"
#include "Messages.h"
#include "OpenCodec.h"
#include "QuotePath.h"

#include "varnel/FileNameRules.h"

#include <span>

namespace varnel::cli {

namespace {

constexpr const char* kNothing = "; nothing was extracted.";

// The manifest's own name is checked as each extracted file's is, before any is written.
std::optional<std::string> CheckName(const ManifestPlace& place, const std::string& path,
                                     const ExtractRequest& request, const OpenedJoinedFile& joined)
{
    // Needs the folder already open and the name set. The joined file's identity goes along so
    // that a manifest aimed at that file can be told apart from any other taken name.
    const Status free = CheckTarget(*place.folder, place.name, path, joined.file.Id(), request.overwrite);
    if (!free.ok())
        return DescribeExtractRefusal(free.error(), joined.codepage, true);
    return std::nullopt;
}

// The way from the manifest's folder to the files', "" for the folder itself, into
// `place`; or the line that says why the files go where the manifest cannot name them.
std::optional<std::string> FindWayToFiles(ManifestPlace& place, const std::string& folderPath,
                                          const ExtractRequest& request, const std::string& codepage)
{
    FileSystem& files = DefaultFileSystem();
    // Both folders are compared as RealPath gives them, not as the user typed them, since two
    // spellings can lead to one folder.
    const auto realFolder = files.RealPath(folderPath);
    if (!realFolder.ok())
        return DescribeError(realFolder.error(), codepage);
    const auto realFiles = files.RealPath(request.folder);
    if (!realFiles.ok())
        return DescribeError(realFiles.error(), codepage);
    std::optional<std::string> below = PathBelow(realFolder.value(), realFiles.value());
    if (!below)
        return QuotePath(request.folder) + ": lies outside the manifest's folder, and a manifest names only files "
                                          "within its own folder" + kNothing;
    place.toFiles = std::move(*below);
    return std::nullopt;
}

// Where the files go into the manifest's own folder, none of them may take its name.
std::optional<std::string> CheckNoEntryTakesTheName(const ManifestPlace& place, const std::string& path,
                                                    const ExtractRequest& request, const OpenedJoinedFile& joined)
{
    // A way that is not empty puts the files in another folder, where an equal name does no harm.
    if (!place.toFiles.empty())
        return std::nullopt;
    // Compared as a folder that ignores case would, where a twin would take its place.
    const std::string key = UpperCaseName(place.name);
    // The plan is made here just for its file names, with the request's own selection and rules,
    // so the names compared are those the request leads to.
    const ExtractPlan plan = PlanExtraction(joined.directory, *joined.decoder, request.selection, request.rules);
    for (const ExtractTarget& target : plan.targets) {
        if (UpperCaseName(target.fileName) == key)
            return QuotePath(path) + ": entry " + std::to_string(target.index) + " \"" +
                   Printable(target.storedName) + "\" would be extracted under this name too" + kNothing;
    }
    return std::nullopt;
}

}  // namespace

std::variant<ManifestPlace, std::string> PlaceManifest(const std::string& path, const ExtractRequest& request,
                                                       const OpenedJoinedFile& joined)
{
    ManifestPlace place;
    place.name = std::string(FileNamePart(path));
    if (!IsSinglePathComponent(place.name))
        return QuotePath(path) + ": names a folder, not a file to write the manifest to" + kNothing;
    const std::string folderPath = ManifestFolder(path);
    auto folder = DefaultFileSystem().OpenFolder(folderPath);
    if (!folder.ok())
        return DescribeError(folder.error(), joined.codepage);
    place.folder = std::move(folder.value());

    // Runs once the folder and name are set, as it looks the name up in that open folder.
    if (auto refusal = CheckName(place, path, request, joined))
        return std::move(*refusal);
    // Must come before the next check, which reads toFiles: while that is still empty, files bound
    // for a subfolder would look bound for the manifest's own.
    if (auto refusal = FindWayToFiles(place, folderPath, request, joined.codepage))
        return std::move(*refusal);
    if (auto refusal = CheckNoEntryTakesTheName(place, path, request, joined))
        return std::move(*refusal);

    auto opened = OpenCodec(joined.codepage);
    if (auto* refusal = std::get_if<CodecRefusal>(&opened))
        return std::move(refusal->line);
    // Kept in the place because WriteManifestAt dereferences it without a test.
    place.codec = std::move(std::get<std::unique_ptr<NameCodec>>(opened));
    return place;
}

std::optional<std::string> WriteManifestAt(ManifestPlace& place, const OpenedJoinedFile& joined,
                                           const std::vector<ExtractTarget>& written, bool overwrite)
{
    Manifest manifest;
    manifest.layout = joined.directory.layout;
    manifest.codepage = joined.codepage;
    manifest.entries.reserve(written.size());
    for (const ExtractTarget& target : written) {
        // The index is the entry's place in the directory, not in `written`: if entries 2 and 5
        // were extracted, they become the manifest's first and second.
        const NameField& stored = joined.directory.entries[target.index].name;
        // With toFiles "out" and file name "a.bin" the path is "out/a.bin"; with toFiles empty it
        // is "a.bin", without a leading slash.
        manifest.entries.push_back(ManifestEntry{
            target.storedName, place.toFiles.empty() ? target.fileName : place.toFiles + "/" + target.fileName,
            FieldToKeep(stored, target.storedName, manifest.layout, *place.codec)});
    }
    const std::string text = WriteManifest(manifest);
    // The name was free when the place was checked, but the whole extraction may lie between, so
    // the rule against replacing is given again here.
    auto made = place.folder->MakeFile(place.name, overwrite ? Placing::Replace : Placing::NeverReplace);
    if (!made.ok())
        return DescribeError(made.error(), joined.codepage);
    OutputFile& output = *made.value();
    // Commit runs only after a complete write. After a failed one the output is discarded, and
    // `done` still holds the write's error for the line below.
    Status done = output.Write(std::as_bytes(std::span(text.data(), text.size())));
    if (!done.ok())
        output.Discard();
    else
        done = output.Commit();
    if (!done.ok())
        return DescribeError(done.error(), joined.codepage);
    return std::nullopt;
}

}  // namespace varnel::cli
