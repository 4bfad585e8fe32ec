#pragma once

// One piece of long work (opening a large file, saving, extracting, replacing from a
// folder) on a thread of its own, so that the window paints and answers meanwhile.
// The work reports how far it got through atomics that the window's thread reads on a
// timer, and looks at a cancel flag between blocks; its end is handed back to the
// window's thread.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace varnel {

// What the work and the window share while it runs.
struct WorkControl {
    std::atomic<bool> cancelled{false};
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
};

class BackgroundWork : public QObject {
    Q_OBJECT

public:
    explicit BackgroundWork(QObject* parent = nullptr);
    // Waits for work still running, after asking it to stop.
    ~BackgroundWork() override;

    bool Running() const { return thread_ != nullptr; }

    // Runs `body` on another thread, then `finished` on this object's thread. Only one
    // piece of work runs at a time: Start while Running() is refused (false).
    bool Start(std::function<void(WorkControl&)> body, std::function<void()> finished);

    // Asks the running work to stop at its next block.
    void Cancel();
    bool CancelRequested() const { return control_ && control_->cancelled.load(); }

    // Blocks until the running work has ended (its `finished` has run).
    void Wait();

signals:
    // How far the work got, 0 to 1000; -1 while it does not know its total.
    void Progress(int permille);
    // A piece of work has ended and its `finished` has run.
    void Ended();

private:
    void Poll();
    void End(quint64 generation);

    QThread* thread_ = nullptr;
    std::shared_ptr<WorkControl> control_;
    std::function<void()> finished_;
    QTimer poll_;
    // Which piece of work a queued end belongs to.
    quint64 generation_ = 0;
};

}  // namespace varnel
