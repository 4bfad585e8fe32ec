#pragma once

// What the suites of the POSIX file layer share: a fresh folder per test with joins run
// on the real files there, and the layer made to open every input anew for its copy.

#include "varnel/CodePage.h"
#include "varnel/FileSystem.h"
#include "varnel/InputsOneByOne.h"
#include "RecordingObserver.h"
#include "TempDir.h"
#include "posix/InputRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Outside any anonymous namespace: GoogleTest lets the tests of one suite come from
// several files only when they share one fixture class.
namespace varnel::test {

class PosixFileSystemTest : public testing::Test {
protected:
    Status Join(RecordingObserver& observer) { return observer.Run(DefaultFileSystem(), *codec); }

    TempDir dir;
    std::unique_ptr<NameCodec> codec = NameCodec::Open();
};

// The POSIX layer with every file opened anew for the copy, as when more inputs are
// listed than the scan may keep open.
class ReopeningFileSystem final : public FileSystem {
public:
    // With `batched`, small inputs are read as the layer reads them (through the ring,
    // where there is one), else with plain calls one by one.
    explicit ReopeningFileSystem(bool batched = false) : batched_(batched) {}
    void ScanInputs(std::span<InputScan> scans) override
    {
        posix::DescriptorBudget::KeepNoneForTests(true);
        DefaultFileSystem().ScanInputs(scans);
        posix::DescriptorBudget::KeepNoneForTests(false);
    }
    void ReadInputs(std::span<InputRead> reads) override
    {
        if (batched_)
            DefaultFileSystem().ReadInputs(reads);
        else
            ReadOneByOne(reads, *this);
    }
    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        return DefaultFileSystem().OpenForCopy(path, scannedId, scannedSize);
    }
    std::optional<FileId> Identify(const std::string& path) override { return DefaultFileSystem().Identify(path); }
    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        return DefaultFileSystem().CreateOutput(path);
    }

private:
    bool batched_;
};

}  // namespace varnel::test
