#pragma once

// One long operation of the document at a time, on a thread of its own, so that the
// window keeps painting and answering (the system's hung-window probe included) while
// a large file opens, saves or is extracted. The progress reaches the window as posted
// messages, at most one waiting at a time; the end reaches it as another, and the
// continuation then runs on the window's thread.

#include "Progress.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace varnel::win32 {

// Posted to the window: how far the work is (read it from Fraction), and its end.
inline constexpr UINT kWorkProgress = WM_APP + 10;
inline constexpr UINT kWorkDone = WM_APP + 11;

class BackgroundWork final : public view::Progress {
public:
    BackgroundWork() = default;
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `job` on the worker thread; `then` runs on the window's thread once the
    // window passes kWorkDone to Finish. False while other work runs.
    // The window that hears of the progress and the end; set before the first Start.
    void Attach(HWND window) { window_ = window; }
    bool Start(std::function<void(view::Progress&)> job, std::function<void()> then);
    bool Running() const { return running_; }
    // Called on kWorkDone: joins the thread, then runs the continuation.
    void Finish();
    void Cancel() { cancelled_ = true; }
    // Called on the worker's thread at each step of progress: tests hold the work there
    // to act while it runs.
    void PaceWith(std::function<void()> pace) { pace_ = std::move(pace); }
    // 0 to 1000, for the bar.
    int Permille() const;

    // The operation's side.
    void Advanced(std::uint64_t done, std::uint64_t total) override;
    bool Cancelled() override { return cancelled_; }

private:
    HWND window_ = nullptr;
    std::thread thread_;
    std::function<void()> then_;
    std::function<void()> pace_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> progressPosted_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
};

}  // namespace varnel::win32
