/*
 * Scans and reads inputs in turn, leaving each outcome in that input's own record, so one failure
 * stops none of the others and the caller finds the first in list order.
 */
#include "varnel/InputsOneByOne.h"
#include "varnel/Try.h"

namespace varnel {

Status ReadExactly(InputFile& file, std::span<std::byte> into, const std::string& path)
{
    if (TRY(file.Read(into)) != into.size())
        return Error{ErrorKind::InputChanged, path, 0, 0};
    return {};
}

void ScanOneByOne(std::span<InputScan> scans, const OpenInput& open, const std::function<bool(InputFile&)>& mayKeep)
{
    for (InputScan& scan : scans) {
        auto opened = open(scan.path);
        if (!opened.ok()) {
            scan.status = std::move(opened.error());
            continue;
        }
        std::unique_ptr<InputFile>& file = opened.value();
        // Set before the close below can fail: JoinRun::Take returns at once on an unmeasured
        // scan, but checks a measured one's size and identity before its status.
        scan.measured = true;
        scan.size = file->Size();
        scan.id = file->Id();
        if (mayKeep(*file))
            scan.kept = std::move(file);
        else
            scan.status = file->Close();
    }
}

void ReadOne(InputRead& read, FileSystem& fileSystem)
{
    // Moved into a local, so a file the scan kept is released on a failed read too.
    std::unique_ptr<InputFile> file = std::move(read.kept);
    if (!file) {
        auto opened = fileSystem.OpenForCopy(read.path, read.scannedId, read.into.size());
        if (!opened.ok()) {
            read.status = std::move(opened.error());
            return;
        }
        file = std::move(opened.value());
    }
    read.status = ReadExactly(*file, read.into, read.path);
    // Closing only after a whole read keeps the read's error from being overwritten.
    if (read.status.ok())
        read.status = file->Close();
}

void ReadOneByOne(std::span<InputRead> reads, FileSystem& fileSystem)
{
    for (InputRead& read : reads)
        ReadOne(read, fileSystem);
}

}  // namespace varnel
