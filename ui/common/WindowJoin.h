#pragma once

// The window's side of a join run, whatever draws the window: the input list with the
// sizes the run records, and the run itself with its failure worded for the error box.

#include "varnel/JoinRun.h"
#include "varnel/JoinedFile.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

// One input: its full path (UTF-8) and the 32-bit size the last run recorded for it.
struct InputEntry {
    std::string path;
    std::uint32_t size = 0;
};

// The input list in the order the list box shows it. The list box shows the paths;
// this keeps them with their sizes, so a run records thousands of sizes without
// touching the control.
class EntryList {
public:
    // A new entry's size is 0 until a run records it.
    void Add(std::string path) { entries_.push_back({std::move(path), 0}); }
    void Remove(std::size_t index) { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index)); }
    std::size_t Count() const { return entries_.size(); }
    const InputEntry& operator[](std::size_t index) const { return entries_[index]; }
    InputEntry& operator[](std::size_t index) { return entries_[index]; }

private:
    std::vector<InputEntry> entries_;
};

// A window as the run's observer: the sizes go into the list, and the run's events
// become what the window's bar and message dialog show. Each window supplies its
// controls; the order in which they are set is the same on every platform.
class WindowJoinObserver : public JoinObserver {
public:
    // What the heartbeat reads the time from: the steady clock, or a test's own, which
    // moves only when the test says so.
    using Clock = std::chrono::steady_clock::time_point (*)();

    explicit WindowJoinObserver(EntryList& entries, Clock clock = &std::chrono::steady_clock::now)
        : entries_(entries), clock_(clock), lastMessages_(clock())
    {
    }

    void Scanned(std::size_t index, std::uint32_t size) final { entries_[index].size = size; }
    void Started(std::size_t count, std::uint64_t totalBytes) final;
    void Copied(std::size_t index, std::uint32_t bytes) final;
    // The run beats many times a second; every kMessagesInterval of them the window
    // handles what has waited for it, so that neither Windows nor the window manager
    // takes it for hung.
    void Heartbeat() final;
    void Stopped(const Error& error) final;
    void Done() final;

    static constexpr std::chrono::milliseconds kMessagesInterval{50};

    // The window's controls. The bar counts inputs: its maximum is the count, its
    // position the inputs written.
    virtual void SetProgressMaximum(std::size_t maximum) = 0;
    virtual void SetProgressPosition(std::size_t position) = 0;
    // Paints what has changed now: the run does not return to the event loop until it
    // ends, and the bar must be seen to move.
    virtual void RepaintProgress() = 0;
    // Shows a text in the message dialog and returns once the user has dismissed it.
    virtual void ShowMessageDialog(const std::string& text) = 0;

protected:
    // Paints, answers the window manager and the taskbar, and takes a request to close
    // for later; clicks and keys stay waiting until the run ends.
    virtual void HandleMessagesButInput() = 0;

private:
    EntryList& entries_;
    Clock clock_;
    // Where the run has put the bar since it started.
    std::size_t position_ = 0;
    std::chrono::steady_clock::time_point lastMessages_;
};

// The request a window makes of its list, its output path (UTF-8 on Windows, the
// file system's bytes elsewhere) and the layout its radio group shows.
JoinRequest WindowRequest(const EntryList& entries, std::string outputPath, Layout layout);

// Runs a join for the window on `files` (the platform's when null). The code page is
// opened on the first run and kept in `codec`. A failed run sets the bar back to 0 and
// returns the error box's text; a run that succeeded, or failed without a word,
// returns nothing.
std::string JoinFromWindow(const JoinRequest& request, WindowJoinObserver& observer, std::unique_ptr<NameCodec>& codec,
                           FileSystem* files = nullptr);

}  // namespace varnel
