/*
 * Gives each test a private folder and takes UTF-8 strings for the names in it. A TempDir creates
 * the folder when constructed and deletes it when destroyed; in between, "/" builds full paths
 * that Write and the free ReadFile turn back into native ones through PathOf. Contents pass as raw
 * bytes, without newline translation.
 */
#pragma once

// A fresh folder per test, removed with everything in it afterwards.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace varnel::test {

// Paths in the tests are UTF-8, as in the program; Windows' own narrow paths are not.
inline std::filesystem::path PathOf(const std::string& utf8)
{
    // A char8_t string is read as UTF-8 on every platform, whatever the code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        std::random_device random;
        // create_directory returns false for a name already taken, so the loop draws another.
        do {
            path_ = std::filesystem::temp_directory_path() / ("varnel-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
#else
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
#endif
    }
    ~TempDir()
    {
        // Errors are dropped, since a destructor must not throw.
        std::error_code ignored;
        // A test may have taken away its own access, without which the contents could not be
        // removed.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return Utf8Of(path_ / PathOf(name)); }
    const std::filesystem::path& path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string file = *this / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(PathOf(file), std::ios::binary) << bytes;
        return file;
    }

    // Every name in the folder, to catch leftovers such as temporary files.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(Utf8Of(entry.path().filename()));
        // Directory order is unspecified; sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace varnel::test
