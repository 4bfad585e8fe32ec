#pragma once

// Every text the window code shows of its own, in UTF-8, and the rules that shape the
// texts of the boxes. The captions of the controls belong to each window's description.

#include "varnel/Error.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The count text: this prefix, then the number of entries.
extern const char* const kCountPrefix;

// The about box: who made the program, then how long it took, split by a lone "\r".
extern const char* const kAboutText;

// The one button of the message dialog.
extern const char* const kOkCaption;

// The message dialog's text once a run has written its output.
extern const char* const kDoneText;

// What a screen reader calls the progress bar, and the error box's stop icon.
extern const char* const kProgressBarName;
extern const char* const kErrorIconName;

// Shown when an error that is no std::exception reaches a handler's guard.
extern const char* const kUnknownErrorText;

// Shown when the platform cannot write names in the directory's code page.
extern const char* const kNoCodePageText;

// Shown when the list refuses another entry.
extern const char* const kInsertFailedText;

std::string CountText(std::size_t count);

// What the error box says about a failed join, without its closing full stop; empty
// for the failures that pass silently.
std::string JoinErrorText(const Error& error);

// The error box's text: a "." goes after any text whose last byte comes after that of
// ".", so "!", ")", a blank or "." itself close a text as they are. In UTF-8 the last
// byte of a character beyond ASCII is above 0x7F, as is every such character's byte
// in the Windows code pages, so the rule gives the same answer on both.
std::string WithFullStop(std::string_view text);

// The lines of a box's text: a lone "\r", a lone "\n" and "\r\n" each end a line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace varnel
