#pragma once

// The manifest: one JSON document listing a joined file's entries in order, each with
// its name and the file that holds its bytes, which `extract --manifest` writes and
// `join --manifest` reads, so that a joined file taken apart can be made again byte for
// byte, or as its manifest was edited. docs/format.md gives its form. This is the
// document and its rules; ManifestJoin.h reads and checks one for a join, and
// ManifestPlace.h places and writes one for an extract.

#include "varnel/CodePage.h"
#include "varnel/JoinedFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnel::cli {

inline constexpr int kManifestVersion = 1;

struct ManifestEntry {
    // The entry's name as `list` shows it (UTF-8).
    std::string name;
    // The file of its bytes, relative to the manifest's folder, "/" between folders.
    std::string file;
    // The name field's exact bytes, kept where the join would make other bytes of `name`.
    std::optional<NameField> field;
};

struct Manifest {
    Layout layout = Layout::Vid;
    std::string codepage = NameCodec::kDefaultCodepage;
    std::vector<ManifestEntry> entries;
};

// Why a text is no manifest this program can rebuild from: the entry at fault, when one
// is, and what is wrong, in words.
struct ManifestProblem {
    std::optional<std::size_t> entry;
    std::optional<std::string> name;  // the entry's, when it has one
    std::string reason;
};

// The document, one entry per line, so that it reads and edits as a list.
std::string WriteManifest(const Manifest& manifest);

// The manifest a text holds, its paths checked for their form (FilePathProblem); where
// they lead is the caller's to check. Keys it does not know are passed over.
std::variant<Manifest, ManifestProblem> ReadManifest(std::string_view text);

// Why `file` cannot name a file within the manifest's folder by its form alone, or
// nothing: it is empty, absolute, climbs out with "..", has an empty part, or holds a
// zero byte; on Windows also a "\" (a manifest separates folders with "/" everywhere,
// and no name extract writes there holds one) or a ":" (a drive, or a file's stream).
std::optional<std::string> FilePathProblem(std::string_view file);

// A name field as 80 lowercase hex digits, as the manifest and list --json write it.
std::string FieldHex(const NameField& field);

// The folder a manifest's paths start from: the folder part of its path as given, "."
// when it has none.
std::string ManifestFolder(std::string_view manifestPath);

// The path of an entry's file, for the system: `file` within `folder`.
std::string PathOfFile(std::string_view folder, std::string_view file);

// The field an entry of this name must carry in its manifest: `stored` itself where the
// join would make other bytes of `name` (bytes behind the name's end, bytes without a
// character in the code page, a dot an SND join would have hidden), nothing where the
// name gives the field back.
std::optional<NameField> FieldToKeep(const NameField& stored, const std::string& name, Layout layout,
                                     const NameCodec& codec);

// The name `list` shows for a field.
std::string NameShownFor(const NameField& field, Layout layout, const NameDecoder& decoder);

// "entry 3 "x/y": reason", or the reason alone when no entry is at fault.
std::string DescribeManifestProblem(const ManifestProblem& problem);

}  // namespace varnel::cli
