#pragma once

// Writing to a handle in whole blocks: small pieces (a directory, small inputs, small
// extracted files) are gathered, so that each call to the system moves a block.

#include "varnel/Error.h"
#include "Handle.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace varnel::win32 {

class BlockWriter {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // Errors name `path`, the output as the user knows it.
    BlockWriter(Handle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

    Status Write(std::span<const std::byte> data);
    // Writes what is gathered.
    Status Flush();
    // Flushes, then closes the handle, which reports a write the system could not finish.
    Status Close();
    // Forgets what is gathered and closes the handle.
    void Drop();

    HANDLE handle() const { return handle_.get(); }
    const std::string& path() const { return path_; }
    // Whether any byte has reached the handle, also when a later write failed.
    bool WroteSome() const { return wroteSome_; }

private:
    Status WriteAll(std::span<const std::byte> data);

    Handle handle_;
    std::string path_;
    std::vector<std::byte> pending_;
    bool wroteSome_ = false;
};

}  // namespace varnel::win32
