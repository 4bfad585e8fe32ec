#include "BackgroundWork.h"

#include <QThread>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

// Often enough that the bar moves smoothly, seldom enough to cost nothing.
constexpr int kPollMilliseconds = 50;

}  // namespace

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent)
{
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &BackgroundWork::Poll);
}

BackgroundWork::~BackgroundWork()
{
    if (thread_ != nullptr) {
        Cancel();
        thread_->wait();
        delete thread_;
    }
}

bool BackgroundWork::Start(std::function<void(WorkControl&)> body, std::function<void()> finished)
{
    if (thread_ != nullptr)
        return false;
    control_ = std::make_shared<WorkControl>();
    finished_ = std::move(finished);
    thread_ = QThread::create([control = control_, body = std::move(body)] { body(*control); });
    // Queued to this object's thread, since the signal comes from the worker's.
    connect(thread_, &QThread::finished, this, [this, generation = ++generation_] { End(generation); }, Qt::QueuedConnection);
    emit Progress(-1);
    poll_.start();
    thread_->start();
    return true;
}

void BackgroundWork::Cancel()
{
    if (control_)
        control_->cancelled = true;
}

void BackgroundWork::Wait()
{
    if (thread_ == nullptr)
        return;
    End(generation_);
}

void BackgroundWork::Poll()
{
    if (!control_)
        return;
    const long long total = control_->total.load();
    const long long done = control_->done.load();
    if (total <= 0) {
        emit Progress(-1);
        return;
    }
    emit Progress(static_cast<int>(std::min<long long>(1000, done * 1000 / total)));
}

void BackgroundWork::End(quint64 generation)
{
    // Wait() may have ended this work already, before its queued signal came in.
    if (thread_ == nullptr || generation != generation_)
        return;
    poll_.stop();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    control_.reset();
    // The work's end may start the next piece of work.
    if (auto finished = std::exchange(finished_, nullptr))
        finished();
    emit Ended();
}

}  // namespace varnel
