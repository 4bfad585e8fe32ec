#pragma once

// A test's own FUSE file system (varnel_faultfs): the files of `source`, seen through
// `mount`, answer with the faults written by SetFaults(). Mounted in SetUp, unmounted in
// TearDown; the test is skipped where FUSE cannot be mounted.

#include "CliRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnel::test {

class FaultFsTest : public testing::Test {
protected:
    void SetUp() override
    {
#ifndef VARNEL_FAULTFS
        GTEST_SKIP() << "varnel_faultfs is built on Linux only";
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here";
        std::filesystem::create_directory(source);
        std::filesystem::create_directory(mount);
        SetFaults("");
        server_ = ::fork();
        if (server_ == 0) {
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execl(VARNEL_FAULTFS, VARNEL_FAULTFS, source.c_str(), faults_.c_str(), mount.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Mounted once the mount point lies on another device than its folder.
        struct stat parent {};
        ::stat(dir.path().c_str(), &parent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat st {};
            if (::stat(mount.c_str(), &st) == 0 && st.st_dev != parent.st_dev) {
                mounted_ = true;
                return;
            }
            if (::waitpid(server_, nullptr, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        GTEST_SKIP() << "varnel_faultfs did not mount: " << ReadFile(log_);
#endif
    }

    void TearDown() override
    {
        if (mounted_) {
            // Busy for a moment after a program that had files open there has ended.
            bool unmounted = false;
            for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
                unmounted = std::system(("fusermount -u " + ShellQuote(mount) + " 2>/dev/null").c_str()) == 0;
                if (!unmounted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_TRUE(unmounted) << "fusermount -u " << mount;
        }
        if (server_ > 0) {
            // The file system ends by itself once unmounted.
            bool ended = false;
            for (int i = 0; i < 500 && !ended; ++i) {
                ended = ::waitpid(server_, nullptr, WNOHANG) == server_;
                if (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                ::kill(server_, SIGKILL);
                ::waitpid(server_, nullptr, 0);
            }
        }
    }

    // Replaces every fault at once ("NAME KIND VALUE" lines, NAME below `source`); a
    // run going on meets the new ones from its next operation on.
    void SetFaults(const std::string& lines)
    {
        const std::string next = faults_ + ".next";
        dir.Write(std::filesystem::path(next).filename().string(), lines);
        std::filesystem::rename(next, faults_);
    }

    // What the file system's server has printed.
    std::string Log() const { return ReadFile(log_); }

    TempDir dir;
    const std::string source = dir / "source";
    const std::string mount = dir / "mount";

private:
    const std::string faults_ = dir / "faults";
    const std::string log_ = dir / "faultfs.log";
    pid_t server_ = -1;
    bool mounted_ = false;
};

}  // namespace varnel::test
