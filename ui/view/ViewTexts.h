#pragma once

// The texts of the viewer that both windows show alike (UTF-8, Russian), in one table:
// why a file did not open, what a failed save or extract says, verify's verdict for the
// status line, and the answers of the edits. The captions of menus and buttons belong to
// each window's own description.

#include "Document.h"

#include "varnel/Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::view {

// The program's name, for the title when nothing is open.
extern const char* const kViewerName;

// The code pages the Вид menu offers, windows-1251 first, by the names `--codepage`
// takes on every platform.
std::vector<std::string> CommonCodepages();

// The title: the file's name, with "*" in front while there are unsaved changes, then
// " — " and the program's name; the program's name alone when nothing is open.
std::string ViewerTitle(const Document* document);

// Why the file at `path` did not open, in the reader's words: one message.
std::string OpenFailureText(const OpenResult& result, const std::string& path);

// What a failed operation of the document says (open, save, extract, an edit's file).
std::string DocumentErrorText(const Error& error);

// verify's verdict for the status line, such as "OK (SND, 3 записи, 165 байт)".
std::string VerdictText(const Verdict& verdict);

// The status line's count: rows shown of all, and their total size.
std::string RowsText(std::size_t shown, std::size_t all, std::uint64_t shownBytes);

// Why a rename was refused, naming the limit; empty when it was not.
std::string RenameRefusalText(const RenameResult& result, const std::string& codepage);

// What a replace from a folder did and left: the count, then the unmatched entries and
// files (the first few of each, and how many more).
std::string FolderReplaceText(const FolderReplaceResult& result);

// The question before an extract into names already taken: how many, the first few.
std::string TakenNamesQuestion(const ExtractCheck& check);

// The question before removing `count` entries.
std::string RemoveQuestion(std::size_t count);

// The question on closing or opening another file with unsaved changes.
std::string UnsavedQuestion(const std::string& fileName);

}  // namespace varnel::view
