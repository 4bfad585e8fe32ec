// varnel-view.exe's window on a joined file of many entries, timed inside one process:
// from the process's start and from the window's making to the first rows painted,
// one filter keystroke (a second character typed), and a sort by name. Prints one line
// of milliseconds; bench/view-win32-bench runs it under Wine and takes medians.
//
//   view_win32_bench ENTRIES FOLDER

#include "JoinedFileBuilder.h"
#include "ViewWindow.h"

#include "varnel/win32/Utf16.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Reads the steady clock, so a change of the system's time during a run cannot bend the result.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// How long ago the process was made, by the system's clock.
double SinceProcessStart()
{
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimeAsFileTime(&now);
    // The halves are joined into one 64-bit number first, because subtracting them separately
    // would lose the borrow from the high half.
    const auto value = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // FILETIME counts in steps of 100 nanoseconds, 10,000 to the millisecond: a difference of
    // 25,000 gives 2.5.
    return static_cast<double>(value(now) - value(created)) / 10000.0;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; seven values give
// the one at index 3, and an even count gives the upper of the middle two.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: view_win32_bench ENTRIES FOLDER\n");
        return 2;
    }
    const int count = std::atoi(varnel::win32::Narrow(argv[1]).c_str());
    const std::string path = varnel::win32::Narrow(argv[2]) + "\\bench.snd";
    // A run that finds no file to open only makes it and exits, so the time since process start
    // never includes building it. A later run with the same FOLDER does the measuring.
    if (std::ifstream(std::filesystem::path(varnel::win32::Widen(path).value())).fail()) {
        std::vector<std::pair<std::string, std::string>> inputs;
        inputs.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            inputs.emplace_back("sound" + std::to_string(i) + ".wav", "0123456789");
        std::ofstream(std::filesystem::path(varnel::win32::Widen(path).value()), std::ios::binary)
            << varnel::test::BuildJoined(varnel::Layout::Snd, inputs);
        std::printf("made\n");
        return 0;
    }

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    // Taken before the constructor, so that making the window counts too.
    const auto made = std::chrono::steady_clock::now();
    varnel::win32::ViewWindow window(::GetModuleHandleW(nullptr));
    ::ShowWindow(window.Handle(), SW_SHOW);
    window.Open(path);
    MSG message{};
    // Loading needs its messages dispatched here until the window has no more work. GetMessageW
    // gives 0 on WM_QUIT and -1 on an error, and both end the loop.
    while (window.Working() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::UpdateWindow(window.Handle());
    ::UpdateWindow(window.List());
    // UpdateWindow paints pending areas before it returns, so both figures include the painting.
    const double fromWindow = Since(made);
    const double fromStart = SinceProcessStart();

    std::vector<double> keystrokes;
    for (int run = 0; run < 7; ++run) {
        ::SetWindowTextW(window.FilterField(), L"1");
        ::UpdateWindow(window.List());
        // The first character is set and painted before the clock starts, leaving only the step
        // from "1" to "12" timed.
        const auto start = std::chrono::steady_clock::now();
        ::SetWindowTextW(window.FilterField(), L"12");
        ::UpdateWindow(window.List());
        keystrokes.push_back(Since(start));
        ::SetWindowTextW(window.FilterField(), L"");
    }
    std::vector<double> sorts;
    for (int run = 0; run < 3; ++run) {
        // Stands in for a header click: the notification goes straight to the list's parent.
        // SendMessageW returns once it is handled, whereas a posted message would leave the
        // handling outside the timing.
        NMLISTVIEW click{};
        click.hdr = {window.List(), 0, LVN_COLUMNCLICK};
        click.iItem = -1;
        click.iSubItem = 0;  // the name
        const auto start = std::chrono::steady_clock::now();
        ::SendMessageW(window.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
        ::UpdateWindow(window.List());
        sorts.push_back(Since(start));
    }
    // The last figure is the list's row count, not a time.
    std::printf("%.0f %.0f %.1f %.1f %d\n", fromStart, fromWindow, Median(keystrokes), Median(sorts),
                ListView_GetItemCount(window.List()));
    return 0;
}
