#include "Document.h"

namespace varnel::view {

namespace {

class SilentProgress final : public Progress {};

Error NotYet(const std::string& path)
{
    return Error{ErrorKind::Io, path, FileSystem::kNotSupportedCode, 0};
}

}  // namespace

Progress& NoProgress()
{
    static SilentProgress progress;
    return progress;
}

Document::Document(FileSystem& fileSystem, std::string path) : fileSystem_(fileSystem), path_(std::move(path)) {}
Document::~Document() = default;

OpenResult Document::Open(const std::string& path, const OpenOptions&, Progress&, FileSystem&)
{
    OpenResult result;
    result.error = NotYet(path);
    return result;
}

std::optional<std::size_t> Document::PositionOf(EntryId) const { return std::nullopt; }
std::uint64_t Document::TotalSize() const { return 0; }
Status Document::SetCodepage(const std::string& codepage) { return NotYet(codepage); }
Status Document::Replace(EntryId, const std::string& path) { return NotYet(path); }
ErrorOr<FolderReplaceResult> Document::ReplaceFromFolder(const std::string& folder, const std::vector<std::string>&,
                                                         Progress&)
{
    return NotYet(folder);
}
ErrorOr<std::vector<EntryId>> Document::Add(const std::vector<std::string>&, std::optional<EntryId>)
{
    return NotYet(path_);
}
void Document::Remove(std::span<const EntryId>) {}
RenameResult Document::Rename(EntryId, const std::string&) { return {}; }
bool Document::MoveUp(std::span<const EntryId>) { return false; }
bool Document::MoveDown(std::span<const EntryId>) { return false; }
Status Document::Save(Progress&) { return NotYet(path_); }
Status Document::SaveAs(const std::string& path, Progress&) { return NotYet(path); }
ErrorOr<ExtractCheck> Document::CheckExtract(std::span<const EntryId>, const std::string& folder)
{
    return NotYet(folder);
}
ExtractResult Document::Extract(std::span<const EntryId>, const std::string& folder, WhenTaken, Progress&)
{
    return {0, 0, NotYet(folder)};
}
void Document::Renumber() {}
Status Document::SaveTo(const std::string& path, bool, Progress&) { return NotYet(path); }

ErrorOr<std::vector<std::string>> ListFileNames(const std::string& folder) { return NotYet(folder); }

}  // namespace varnel::view
