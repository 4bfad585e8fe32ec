#include "ViewTexts.h"

namespace varnel::view {

const char* const kViewerName = "varnel-view";

std::string ViewerTitle(const Document*) { return kViewerName; }
std::string OpenFailureText(const OpenResult&, const std::string& path) { return path; }
std::string DocumentErrorText(const Error& error) { return error.path; }
std::string VerdictText(const Verdict&) { return "OK"; }
std::string RowsText(std::size_t shown, std::size_t all, std::uint64_t) { return std::to_string(shown) + "/" + std::to_string(all); }
std::string RenameRefusalText(const RenameResult&, const std::string&) { return {}; }
std::string FolderReplaceText(const FolderReplaceResult&) { return {}; }
std::string TakenNamesQuestion(const ExtractCheck&) { return {}; }
std::string RemoveQuestion(std::size_t count) { return std::to_string(count); }
std::string UnsavedQuestion(const std::string& fileName) { return fileName; }

}  // namespace varnel::view
