#pragma once

// TRY(expression) unwraps an ErrorOr: where it holds an Error, the enclosing function
// returns that Error at once; otherwise the whole TRY(...) stands for the value (nothing,
// for a Status), moved out:
//
//     std::unique_ptr<Folder> folder = TRY(files.OpenFolder(path));
//     TRY(output.Write(bytes));
//
// It is a GNU statement expression, which GCC, Clang and MinGW all take; __extension__
// tells -Wpedantic that it is meant. The enclosing function must return an ErrorOr of
// any type (or a Status), and a TRY may not stand inside another TRY's parentheses.

#include "varnel/Error.h"

#include <utility>

namespace varnel::detail {

template <typename T>
T TakeValue(ErrorOr<T>& result)
{
    return std::move(result.value());
}

inline void TakeValue(ErrorOr<void>&) {}

}  // namespace varnel::detail

#define TRY(expression)                                       \
    __extension__({                                           \
        auto varnel_try_result_ = (expression);               \
        if (!varnel_try_result_.ok())                         \
            return std::move(varnel_try_result_.error());     \
        ::varnel::detail::TakeValue(varnel_try_result_);      \
    })
