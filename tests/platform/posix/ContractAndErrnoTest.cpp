// The POSIX file layer keeps the contract of every file layer, and errno becomes the
// codes the program reports.

#include "posix/Errno.h"
#include "varnel/Error.h"
#include "varnel/FileSystem.h"
#include "platform/FileSystemContract.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {
namespace {

using posix::IoCodeForErrno;

// Runs the shared contract against the platform's default file layer in a real temporary folder,
// then checks the errno translation directly. The setup writes, reads and lists through TempDir
// and the standard library, so the layer's own view of the folder is compared with an independent
// one.
class PosixSetup final : public FileSystemSetup {
public:
    FileSystem& Files() override { return DefaultFileSystem(); }
    std::string Folder() override { return dir_.path().string(); }
    std::string PathOf(const std::string& name) override { return dir_ / name; }
    void Put(const std::string& name, const std::string& bytes) override { dir_.Write(name, bytes); }
    std::optional<std::string> Get(const std::string& name) override
    {
        // A missing file gives nothing rather than an empty string, which keeps it distinct from a
        // file of zero bytes.
        if (!std::filesystem::is_regular_file(dir_ / name))
            return std::nullopt;
        return ReadFile(dir_ / name);
    }
    std::vector<std::string> Names() override { return dir_.Names(); }

private:
    TempDir dir_;
};

std::unique_ptr<FileSystemSetup> MakePosixSetup()
{
    return std::make_unique<PosixSetup>();
}

// The parameter is the factory, not a setup, so each test calls it and gets its own folder.
INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, testing::Values(&MakePosixSetup));

struct ErrnoCase {
    int error;
    int code;
};

TEST(ErrnoCodes, MapsErrnoOntoTheKnownCodesAndKeepsOthersClear)
{
    TempDir dir;
    const std::string inExistingFolder = dir / "missing";
    // An errno without a code of its own is moved up by 1000. Unshifted, EIO (5) would read as the
    // 5 that EACCES and EPERM give.
    for (const ErrnoCase& c : {ErrnoCase{ENOTDIR, 3}, ErrnoCase{EMFILE, 4}, ErrnoCase{ENFILE, 4}, ErrnoCase{EACCES, 5},
                               ErrnoCase{EPERM, 5}, ErrnoCase{EROFS, 5}, ErrnoCase{ENOSPC, 101},
                               ErrnoCase{EDQUOT, 101}, ErrnoCase{EFBIG, 101}, ErrnoCase{EIO, 1000 + EIO},
                               ErrnoCase{EBUSY, 1000 + EBUSY}}) {
        EXPECT_EQ(IoCodeForErrno(c.error, inExistingFolder), c.code) << "errno " << c.error;
    }
    // ENOENT alone does not tell a missing file from a missing folder, so the path decides: an
    // existing parent gives FileNotFound, while a missing parent or an empty path gives
    // InvalidFilename.
    EXPECT_EQ(IoCodeForErrno(ENOENT, inExistingFolder), IoCode::FileNotFound);
    EXPECT_EQ(IoCodeForErrno(ENOENT, dir / "no-folder/file"), IoCode::InvalidFilename);
    EXPECT_EQ(IoCodeForErrno(ENOENT, ""), IoCode::InvalidFilename);
    EXPECT_EQ(IoErrorText(1000 + EIO), "I/O error 1005");
}

}  // namespace
}  // namespace varnel::test
