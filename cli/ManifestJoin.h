#pragma once

// join --manifest's side of the manifest: its file read, its document read and every
// entry checked, and the join it asks for made ready, up to where the join opens the
// files; then a failure of that join told as the entry's where an entry's file failed.

#include "Manifest.h"

#include "varnel/CodePage.h"
#include "varnel/Error.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinRun.h"

#include <memory>
#include <string>
#include <variant>

namespace varnel::cli {

// The manifest's text, whatever kind of file holds it.
ErrorOr<std::string> ReadManifestFile(const std::string& path, FileSystem& files = DefaultFileSystem());

// The join a manifest asks for: its inputs, names and layout (the output is the
// caller's to give), with the codec of its code page.
struct ManifestJoin {
    JoinRequest request;
    std::unique_ptr<NameCodec> codec;
    std::string codepage;
};

// The join that the manifest at `path`, whose text is `text`, asks for; or the line that
// says why it asks for none. The document is read (ReadManifest), its code page opened,
// and then every entry checked in order (CheckManifestEntries). The text is let go once
// read, and the entries once the request holds them, so a large manifest is held once.
std::variant<ManifestJoin, std::string> PrepareManifestJoin(std::string text, const std::string& path,
                                                            FileSystem& files = DefaultFileSystem());

// Each entry's name must have a form in the code page, the field beside it must still
// be that name's (or the user's edit would be lost), and its file must lie within the
// manifest's folder, whatever links stand on the way: a manifest received with the files
// of an archive may hold a link to the user's own files, which must not end up in the
// joined file. The form of each path was checked as it was read; this follows where it
// leads. Returns the line that tells the first entry at fault, or nothing.
std::optional<std::string> CheckManifestEntries(const Manifest& manifest, const std::string& path,
                                                const NameCodec& codec, FileSystem& files = DefaultFileSystem());

// The line for a manifest's join that failed: a failure at an input is told as the
// entry's (the first with that file, where the run, going in order, met it).
std::string DescribeManifestJoinFailure(const Error& failure, const ManifestJoin& join, const std::string& path);

}  // namespace varnel::cli
