#pragma once

// extract --manifest's side of the manifest: where it goes, found and checked before
// anything is extracted, and the manifest of the entries extracted, written there.

#include "ReaderCommand.h"

#include "varnel/CodePage.h"
#include "varnel/Extraction.h"
#include "varnel/FileSystem.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnel::cli {

// Where the manifest goes: its folder, held open so that it is written where it was
// checked, its name there, and the way from that folder to the files'.
struct ManifestPlace {
    std::unique_ptr<Folder> folder;
    std::string name;
    std::string toFiles;  // "" when the files go into the manifest's own folder
    std::unique_ptr<NameCodec> codec;
};

// The manifest at `path` goes where any extracted file could (the same check of its
// target): not over a file without --overwrite, never over a folder or the joined file
// being read. Its paths are relative to its own folder and may not climb out of it, so
// the files must go into that folder or below it; and where they go into the same
// folder, none may take the manifest's name. Returns the place, or the line that says
// why not.
std::variant<ManifestPlace, std::string> PlaceManifest(const std::string& path, const ExtractRequest& request,
                                                       const OpenedJoinedFile& joined);

// The manifest of the entries `written`, in their order, written aside and put in place
// as each file is; the line that says why it is not there, or nothing.
std::optional<std::string> WriteManifestAt(ManifestPlace& place, const OpenedJoinedFile& joined,
                                           const std::vector<ExtractTarget>& written, bool overwrite);

}  // namespace varnel::cli
