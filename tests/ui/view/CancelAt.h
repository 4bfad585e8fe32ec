#pragma once

// A progress that answers "cancelled" from its n-th question on, to stop a long
// operation of the document at a chosen point.

#include "Progress.h"

#include <cstddef>

namespace varnel::test {

class CancelAt final : public view::Progress {
public:
    explicit CancelAt(std::size_t n) : n_(n) {}
    bool Cancelled() override { return ++asked_ >= n_; }

private:
    std::size_t n_;
    std::size_t asked_ = 0;
};

}  // namespace varnel::test
