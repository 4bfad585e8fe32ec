// The fake keeps the file layers' contract, so that what the core's tests learn from it
// holds on the real ones.

#include "FakeFileSystem.h"
#include "platform/FileSystemContract.h"

#include <algorithm>

namespace varnel::test {
namespace {

class FakeSetup final : public FileSystemSetup {
public:
    FileSystem& Files() override { return fs_; }
    std::string Folder() override { return "out"; }
    std::string PathOf(const std::string& name) override { return "out/" + name; }
    void Put(const std::string& name, const std::string& bytes) override { fs_.Add(PathOf(name), bytes); }
    std::optional<std::string> Get(const std::string& name) override
    {
        const auto found = fs_.files.find(PathOf(name));
        if (found == fs_.files.end())
            return std::nullopt;
        return found->second.bytes;
    }
    std::vector<std::string> Names() override
    {
        std::vector<std::string> names;
        for (const auto& [path, file] : fs_.files) {
            if (path.starts_with("out/"))
                names.push_back(path.substr(4));
        }
        return names;  // a map's keys come sorted
    }

private:
    FakeFileSystem fs_;
};

std::unique_ptr<FileSystemSetup> MakeFakeSetup()
{
    return std::make_unique<FakeSetup>();
}

INSTANTIATE_TEST_SUITE_P(Fake, FileSystemContract, testing::Values(&MakeFakeSetup));

}  // namespace
}  // namespace varnel::test
