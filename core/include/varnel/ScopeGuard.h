#pragma once

// Runs a callback when the scope it stands in is left, by any return or by an
// exception: what must happen after a block, written beside its beginning.
//
//     running = true;
//     ScopeGuard stopped([&] { running = false; });

#include <utility>

namespace varnel {

template <typename Callback>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Callback callback) : callback_(std::move(callback)) {}
    ~ScopeGuard() { callback_(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Callback callback_;
};

}  // namespace varnel
