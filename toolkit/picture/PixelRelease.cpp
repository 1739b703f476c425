#include "PixelRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Below this a free costs less than handing it over.
constexpr qsizetype SmallestReleased = qsizetype(4) << 20;

class ReleaseThread {
public:
    ReleaseThread() : thread_([this] { run(); }) { thread_.detach(); }

    void release(QImage&& image) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(image));
        }
        changed_.notify_all();
    }

    void waitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.empty() && !freeing_; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty(); });
            QImage image = std::move(waiting_.front());
            waiting_.pop_front();
            freeing_ = true;
            lock.unlock();
            image = QImage();
            lock.lock();
            freeing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QImage> waiting_;
    bool freeing_ = false;
    std::thread thread_;
};

// Never destroyed, so that pictures destroyed at exit may still use it; its
// thread waits when there is nothing to free, and ends with the process.
ReleaseThread& releaseThread() {
    static ReleaseThread* thread = new ReleaseThread;
    return *thread;
}

} // namespace

void releasePixels(QImage&& image) {
    QImage held = std::move(image);
    if (held.isNull() || !held.isDetached() || held.sizeInBytes() < SmallestReleased) return;
    releaseThread().release(std::move(held));
}

void waitForPixelReleases() {
    releaseThread().waitUntilDone();
}
