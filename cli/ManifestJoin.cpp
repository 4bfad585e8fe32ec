/*
 * Turns a manifest's text into a join request, or into one line that says why it cannot be used.
 * The caller reads the text first; preparing it then parses it, opens the codec for its code page,
 * checks each entry's name and file, and only then moves the entries into the request. Checks stop
 * at the first bad entry. Inputs and names in the request keep the manifest's order, so one index
 * serves both, and a failure during the join can be traced back to its entry by path.
 */
#include "ManifestJoin.h"

#include "Messages.h"
#include "OpenCodec.h"
#include "QuotePath.h"

#include "varnel/FileNameRules.h"
#include "varnel/Try.h"

#include <cstddef>
#include <vector>

namespace varnel::cli {

namespace {

// A line for the user, closed as every line is.
std::string Sentence(std::string line)
{
    if (!line.ends_with('.'))
        line += '.';
    return line;
}

// "m.json: entry 3 "x": reason."
std::string EntryLine(const std::string& path, std::size_t index, const std::string& name, const std::string& reason)
{
    // The index counts from 0, so the manifest's first entry is shown as "entry 0".
    return Sentence(QuotePath(path) + ": " + DescribeManifestProblem(ManifestProblem{index, name, reason}));
}

// What is wrong with an entry's name or its field, or nothing. The decoder that shows
// what a field holds is opened for the first entry with a field.
std::optional<std::string> NameProblem(const ManifestEntry& entry, const Manifest& manifest, const NameCodec& codec,
                                       std::unique_ptr<NameDecoder>& decoder)
{
    if (!entry.field) {
        // Without a field the stored bytes must come from the name, so a name the codec cannot
        // encode is refused before the join starts.
        if (!codec.Encode(entry.name))
            return "the name has no form in code page " + Printable(manifest.codepage);
        return std::nullopt;
    }
    if (!decoder)
        decoder = NameDecoder::Open(manifest.codepage);
    // Without a decoder nothing shows the name is still the field's: refuse, never assume.
    if (!decoder)
        return "code page " + Printable(manifest.codepage) + " cannot show the name its \"field\" holds";
    // Name and field must agree, or an edit would be ambiguous: with a field that decodes to
    // "a.wav" and a name changed to "b.wav", the entry is refused rather than one of them silently
    // winning.
    const std::string held = NameShownFor(*entry.field, manifest.layout, *decoder);
    if (held != entry.name)
        return "the name is not the one its \"field\" holds (\"" + Printable(held) +
               "\"); remove \"field\" to store the new name";
    return std::nullopt;
}

// What is wrong with where an entry's file leads, or nothing.
std::optional<std::string> FileProblem(const ManifestEntry& entry, const std::string& folder,
                                       const std::string& realFolder, const std::string& codepage, FileSystem& files)
{
    // ReadManifest has checked only the form of the path. A link below the folder can still lead
    // elsewhere, so the resolved path is what gets compared.
    const auto real = files.RealPath(PathOfFile(folder, entry.file));
    if (!real.ok())
        return DescribeError(real.error(), codepage);
    // Both sides are resolved, so a manifest folder that is itself reached through a link does not
    // make its own files look foreign.
    if (!PathBelow(realFolder, real.value()))
        return "\"file\" " + QuotePath(entry.file) + " leads to " + QuotePath(real.value()) +
               ", outside the manifest's folder";
    return std::nullopt;
}

// The request for the manifest's entries, each file found from the manifest's folder.
JoinRequest RequestOf(Manifest& manifest, const std::string& folder)
{
    JoinRequest request;
    request.layout = manifest.layout;
    request.names.reserve(manifest.entries.size());
    // Each pass adds one input and one name, which keeps the two lists aligned. The name is moved
    // out, so the manifest's entries are of no use afterwards.
    for (ManifestEntry& entry : manifest.entries) {
        request.inputs.Add(PathOfFile(folder, entry.file));
        request.names.push_back(EntryName{std::move(entry.name), entry.field});
    }
    // The request holds all of it now.
    manifest.entries = {};
    return request;
}

}  // namespace

ErrorOr<std::string> ReadManifestFile(const std::string& path, FileSystem& files)
{
    const std::unique_ptr<InputFile> file = TRY(files.OpenStream(path));
    std::string text;
    std::vector<std::byte> block(kCopyBufferSize);
    for (;;) {
        const std::size_t got = TRY(file->Read(block));
        text.append(reinterpret_cast<const char*>(block.data()), got);
        // Only a short read ends the loop. A text of exactly one block takes a second read, which
        // brings 0 bytes and appends nothing.
        if (got < block.size())
            break;
    }
    TRY(file->Close());
    return text;
}

std::optional<std::string> CheckManifestEntries(const Manifest& manifest, const std::string& path,
                                                const NameCodec& codec, FileSystem& files)
{
    const std::string folder = ManifestFolder(path);
    // Resolved once for all entries; a failure here is the folder's, so the line names no entry.
    const auto realFolder = files.RealPath(folder);
    if (!realFolder.ok())
        return DescribeError(realFolder.error(), manifest.codepage);
    // Shared by all passes of the loop, so the decoder is opened at most once, and not at all when
    // no entry has a field.
    std::unique_ptr<NameDecoder> decoder;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const ManifestEntry& entry = manifest.entries[i];
        auto problem = NameProblem(entry, manifest, codec, decoder);
        if (!problem)
            problem = FileProblem(entry, folder, realFolder.value(), manifest.codepage, files);
        if (problem)
            return EntryLine(path, i, entry.name, *problem);
    }
    return std::nullopt;
}

std::variant<ManifestJoin, std::string> PrepareManifestJoin(std::string text, const std::string& path,
                                                            FileSystem& files)
{
    auto read = ReadManifest(text);
    // The parsed manifest owns its strings and holds no views into the text, which can therefore
    // go.
    text = {};
    if (const auto* problem = std::get_if<ManifestProblem>(&read))
        return Sentence(QuotePath(path) + ": " + DescribeManifestProblem(*problem));
    Manifest& manifest = std::get<Manifest>(read);

    auto opened = OpenCodec(manifest.codepage, QuotePath(path) + ": \"codepage\" is \"" +
                                                   Printable(manifest.codepage) +
                                                   "\", which names no code page known here.");
    if (auto* refusal = std::get_if<CodecRefusal>(&opened))
        return std::move(refusal->line);
    ManifestJoin join;
    join.codec = std::move(std::get<std::unique_ptr<NameCodec>>(opened));

    // Has to come before RequestOf, which empties the entries that this reads.
    if (auto problem = CheckManifestEntries(manifest, path, *join.codec, files))
        return std::move(*problem);
    // Kept beside the request because describing a later failure needs it after the manifest is
    // gone.
    join.codepage = manifest.codepage;
    join.request = RequestOf(manifest, ManifestFolder(path));
    return join;
}

std::string DescribeManifestJoinFailure(const Error& failure, const ManifestJoin& join, const std::string& path)
{
    const std::string line = DescribeError(failure, join.codepage);
    const JoinRequest& request = join.request;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        // Compares the paths as text, exactly as PathOfFile built them: for "m.json" the folder is
        // ".", so a file "a/x" is looked for as "a/x". If several entries share a file, the first
        // is named.
        if (request.inputs.View(i) == failure.path)
            return EntryLine(path, i, request.names[i].name, line);
    }
    // The failure concerns a path that is no entry's input, so no entry is blamed.
    return line;
}

}  // namespace varnel::cli
