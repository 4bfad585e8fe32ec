// TRY and ScopeGuard: what passes through, what returns early, and when a guard runs.

#include "varnel/ScopeGuard.h"
#include "varnel/Try.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel::test {
namespace {

Error Failure(const std::string& path)
{
    return Error{ErrorKind::Io, path, IoCode::AccessDenied, 13};
}

// A value that can only be moved, as the file layer's files are.
ErrorOr<std::unique_ptr<int>> MakeNumber(bool fail, int value)
{
    if (fail)
        return Failure("number");
    return std::make_unique<int>(value);
}

Status Step(bool fail, std::vector<std::string>& done, const std::string& name)
{
    if (fail)
        return Failure(name);
    done.push_back(name);
    return {};
}

// Returns another type than its TRYs unwrap: the Error crosses over unchanged.
ErrorOr<std::string> Describe(bool failNumber, bool failStep, std::vector<std::string>& done)
{
    const std::unique_ptr<int> number = TRY(MakeNumber(failNumber, 7));
    TRY(Step(failStep, done, "step"));
    // Within an expression, as well as standing alone.
    return std::to_string(*number + *TRY(MakeNumber(false, 1)));
}

TEST(Try, HandsOnTheValueOrReturnsTheFirstErrorUnchanged)
{
    struct Case {
        bool failNumber;
        bool failStep;
        std::vector<std::string> done;
        std::string path;  // of the error; empty for a value
    };
    for (const Case& c : {Case{false, false, {"step"}, ""}, Case{true, false, {}, "number"},
                          Case{false, true, {}, "step"}}) {
        std::vector<std::string> done;
        const ErrorOr<std::string> result = Describe(c.failNumber, c.failStep, done);
        EXPECT_EQ(done, c.done) << c.path;
        if (c.path.empty()) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.value(), "8");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().path, c.path);
            EXPECT_EQ(result.error().code, IoCode::AccessDenied);
            EXPECT_EQ(result.error().sysErrno, 13);
        }
    }
}

TEST(ScopeGuard, RunsOnceWhicheverWayTheScopeIsLeft)
{
    int runs = 0;
    const auto leave = [&](int how) {
        ScopeGuard counted([&] { ++runs; });
        if (how == 1)
            return;
        if (how == 2)
            throw std::runtime_error("thrown");
    };
    for (int how = 0; how < 3; ++how) {
        try {
            leave(how);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(runs, how + 1);
    }
}

}  // namespace
}  // namespace varnel::test
