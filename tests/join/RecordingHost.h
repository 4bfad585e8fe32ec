#pragma once

// A join host over a plain list that records what the run showed.

#include "JoinRun.h"

#include <functional>
#include <string>
#include <vector>

namespace varnel::test {

class RecordingHost final : public JoinHost {
public:
    RecordingHost(std::vector<std::string> inputs, std::string outputPath, Layout layout = Layout::Vid)
        : paths(std::move(inputs)), sizes(paths.size(), 0), output(std::move(outputPath)),
          choice(layout == Layout::Snd ? kSndChoice : 0)
    {
    }

    std::size_t EntryCount() const override { return paths.size(); }
    std::string EntryPath(std::size_t index) const override { return paths[index]; }
    std::uint32_t EntrySize(std::size_t index) const override { return sizes[index]; }
    void SetEntrySize(std::size_t index, std::uint32_t size) override { sizes[index] = size; }
    int LayoutChoice() const override { return choice; }
    std::string OutputPath() const override { return output; }
    void SetProgressMaximum(std::size_t maximum) override
    {
        events.push_back("max " + std::to_string(maximum));
        if (onMaximum)
            onMaximum();
    }
    void SetProgressPosition(std::size_t position) override
    {
        events.push_back("pos " + std::to_string(position));
        if (onPosition)
            onPosition(position);
    }
    void Repaint() override { events.push_back("repaint"); }
    void Message(const std::string& text) override { events.push_back("message " + text); }
    void Heartbeat() override
    {
        ++heartbeats;
        if (onHeartbeat)
            onHeartbeat();
    }

    std::vector<std::string> paths;
    std::vector<std::uint32_t> sizes;
    std::string output;
    int choice;
    std::vector<std::string> events;
    std::function<void(std::size_t)> onPosition;
    std::size_t heartbeats = 0;
    std::function<void()> onHeartbeat;
    // Between the scan and the copy.
    std::function<void()> onMaximum;
};

}  // namespace varnel::test
