#pragma once

// A join over a plain list, with an observer that records what the run told it.

#include "varnel/JoinRun.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

class RecordingObserver final : public JoinObserver {
public:
    RecordingObserver(std::vector<std::string> inputs, std::string outputPath, Layout joinLayout = Layout::Vid)
        : paths(std::move(inputs)), sizes(paths.size(), 0), output(std::move(outputPath)), layout(joinLayout)
    {
    }

    // The request as the fields stand now: a test may change them between runs.
    JoinRequest Request() const { return JoinRequest{paths, output, layout, names, source, ranges}; }
    Status Run(FileSystem& fileSystem, const NameCodec& codec)
    {
        return JoinFiles(Request(), fileSystem, codec, *this);
    }

    // The sizes go into their own list, where a run that failed leaves those told.
    void Scanned(std::size_t index, std::uint32_t size) override { sizes[index] = size; }
    void Started(std::size_t count, std::uint64_t totalBytes) override
    {
        events.push_back("started " + std::to_string(count) + " " + std::to_string(totalBytes));
        if (onStarted)
            onStarted();
    }
    void Copied(std::size_t index, std::uint32_t bytes) override
    {
        events.push_back("copied " + std::to_string(index) + " " + std::to_string(bytes));
        if (onCopied)
            onCopied(index);
    }
    void Heartbeat() override
    {
        ++heartbeats;
        if (onHeartbeat)
            onHeartbeat();
    }
    void Stopped(const Error& error) override
    {
        events.push_back("stopped " + error.path);
        stopped = error;
    }
    void Done() override { events.push_back("done"); }
    bool Cancelled() override { return cancelAfterHeartbeats && heartbeats >= *cancelAfterHeartbeats; }

    std::vector<std::string> paths;
    std::vector<std::uint32_t> sizes;
    std::string output;
    Layout layout;
    std::vector<EntryName> names;
    std::optional<JoinSource> source;
    std::vector<std::optional<InputRange>> ranges;
    // The run is cancelled from this heartbeat on.
    std::optional<std::size_t> cancelAfterHeartbeats;
    std::vector<std::string> events;
    std::optional<Error> stopped;
    std::size_t heartbeats = 0;
    std::function<void()> onHeartbeat;
    // Between the scan and the copy.
    std::function<void()> onStarted;
    std::function<void(std::size_t index)> onCopied;
};

}  // namespace varnel::test
