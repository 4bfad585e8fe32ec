#pragma once

// What every file layer promises its callers, written once and run against each: the
// platform's own layer on real files, and the in-memory fake the core's tests use. A
// platform instantiates the suite with a factory of its setup:
//
//   INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, testing::Values(&MakePosixSetup));

#include "varnel/FileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

// One file layer with one empty folder to work in.
class FileSystemSetup {
public:
    virtual ~FileSystemSetup() = default;
    virtual FileSystem& Files() = 0;
    // The folder's path as the layer takes it, and the path of `name` in it.
    virtual std::string Folder() = 0;
    virtual std::string PathOf(const std::string& name) = 0;
    // A file made around the layer, as another program would.
    virtual void Put(const std::string& name, const std::string& bytes) = 0;
    // The bytes under `name`, nothing when no file stands there.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
    // Every name in the folder, hidden ones included, sorted.
    virtual std::vector<std::string> Names() = 0;
    // The code of a name the folder cannot take: the system's own where the layer's
    // codes are the system's error numbers.
    virtual int InvalidNameCode() { return IoCode::InvalidFilename; }
};

// The scan of one input, as the run asks for it.
inline InputScan ScanOne(FileSystem& files, const std::string& path)
{
    InputScan scan;
    scan.path = path;
    files.ScanInputs(std::span(&scan, 1));
    return scan;
}

using FileSystemSetupFactory = std::unique_ptr<FileSystemSetup> (*)();

class FileSystemContract : public testing::TestWithParam<FileSystemSetupFactory> {
protected:
    void SetUp() override { setup = GetParam()(); }

    std::unique_ptr<FileSystemSetup> setup;
};

}  // namespace varnel::test
