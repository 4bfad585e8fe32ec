#pragma once

// The mark of the web: the Zone.Identifier stream a browser gives a downloaded file,
// which makes the system warn before opening it. Only a file system that keeps named
// streams (NTFS, ReFS) can hold one; elsewhere the stream's name would be taken for a
// file name of its own, so nothing is read or written there.

#include <windows.h>

#include <optional>
#include <string>

namespace varnel::win32 {

// Whether the volume of the file or folder behind `handle` keeps named streams.
bool KeepsNamedStreams(HANDLE handle);

// The mark of the file at `path` (in the form the file API takes), nothing without one.
std::optional<std::string> ReadZoneMark(const std::wstring& path);

// Gives the file at `path` the mark; false, with GetLastError saying why, on failure.
bool WriteZoneMark(const std::wstring& path, const std::string& mark);

}  // namespace varnel::win32
