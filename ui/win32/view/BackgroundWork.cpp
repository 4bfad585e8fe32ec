#include "BackgroundWork.h"

#include <utility>

namespace varnel::win32 {

BackgroundWork::~BackgroundWork()
{
    // The window is going: the work is asked to stop, and waited for.
    cancelled_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool BackgroundWork::Start(std::function<void(view::Progress&)> job, std::function<void()> then)
{
    if (running_)
        return false;
    running_ = true;
    cancelled_ = false;
    progressPosted_ = false;
    done_ = 0;
    total_ = 0;
    then_ = std::move(then);
    thread_ = std::thread([this, job = std::move(job)] {
        job(*this);
        ::PostMessageW(window_, kWorkDone, 0, 0);
    });
    return true;
}

void BackgroundWork::Finish()
{
    if (!running_)
        return;
    if (thread_.joinable())
        thread_.join();
    running_ = false;
    std::exchange(then_, nullptr)();
}

int BackgroundWork::Permille() const
{
    const std::uint64_t total = total_;
    if (total == 0)
        return 0;
    const std::uint64_t done = done_;
    return static_cast<int>((done >= total ? total : done) * 1000 / total);
}

void BackgroundWork::Advanced(std::uint64_t done, std::uint64_t total)
{
    if (pace_)
        pace_();
    done_ = done;
    total_ = total;
    // One message waiting is enough: the window reads the latest figures when it comes.
    if (!progressPosted_.exchange(true)) {
        if (!::PostMessageW(window_, kWorkProgress, 0, 0))
            progressPosted_ = false;
    }
}

}  // namespace varnel::win32
