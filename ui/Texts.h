#pragma once

// Every text the window shows of its own, in one place.

#include "Error.h"

#include <QString>

namespace varnel {

// The count text: this prefix, then the number of entries.
extern const char* const kCountPrefix;

// The about box: who made the program, then how long it took, split by a lone "\r".
extern const char* const kAboutText;

// Shown when an error that is no std::exception reaches a handler's guard.
extern const char* const kUnknownErrorText;

// Shown when the platform cannot write names in the directory's code page.
extern const char* const kNoCodePageText;

// What the error box says about a failed join, without its closing full stop; empty
// for the failures that pass silently.
QString JoinErrorText(const JoinError& error);

}  // namespace varnel
