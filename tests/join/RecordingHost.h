#pragma once

// A join over a plain list, with an observer that records what the run showed.

#include "JoinRun.h"

#include <functional>
#include <string>
#include <vector>

namespace varnel::test {

class RecordingHost final : public JoinObserver {
public:
    RecordingHost(std::vector<std::string> inputs, std::string outputPath, Layout joinLayout = Layout::Vid)
        : paths(std::move(inputs)), sizes(paths.size(), 0), output(std::move(outputPath)), layout(joinLayout)
    {
    }

    // The request as the fields stand now: a test may change them between runs.
    JoinRequest Request() const { return JoinRequest{paths, output, layout}; }
    Status Run(FileSystem& fileSystem, const NameCodec& codec)
    {
        return JoinFiles(Request(), fileSystem, codec, *this);
    }

    void SetEntrySize(std::size_t index, std::uint32_t size) override { sizes[index] = size; }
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
    Layout layout;
    std::vector<std::string> events;
    std::function<void(std::size_t)> onPosition;
    std::size_t heartbeats = 0;
    std::function<void()> onHeartbeat;
    // Between the scan and the copy.
    std::function<void()> onMaximum;
};

}  // namespace varnel::test
