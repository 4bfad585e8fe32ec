// The open dialog's name buffer as paths: one full path, or a folder and its names.

#include "OpenDialogNames.h"

#include <gtest/gtest.h>

namespace varnel::win32 {
namespace {

using namespace std::string_literals;
using Paths = std::vector<std::wstring>;

TEST(ChosenPaths, OneOrSeveralNames)
{
    const struct {
        std::wstring buffer;
        Paths paths;
    } cases[] = {
        {L"C:\\dir\\a.txt\0\0"s, {L"C:\\dir\\a.txt"}},
        {L"C:\\dir\0a.txt\0b.bin\0\0"s, {L"C:\\dir\\a.txt", L"C:\\dir\\b.bin"}},
        // The dialog's order stands, also when it is not the alphabet's.
        {L"C:\\dir\0z\0a\0m\0\0"s, {L"C:\\dir\\z", L"C:\\dir\\a", L"C:\\dir\\m"}},
        // A root folder already ends in "\".
        {L"C:\\\0a.txt\0b.bin\0\0"s, {L"C:\\a.txt", L"C:\\b.bin"}},
        {L"\\\\server\\share\0файл\0\0"s, {L"\\\\server\\share\\файл"}},
        {L"\0\0"s, {}},
        {L""s, {}},
        // A buffer that lost its final NULs still ends with its last name.
        {L"C:\\dir\0a"s, {L"C:\\dir\\a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChosenPaths(c.buffer), c.paths);
}

}  // namespace
}  // namespace varnel::win32
