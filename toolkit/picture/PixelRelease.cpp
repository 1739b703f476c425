#include "PixelRelease.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// Below this a free costs less than handing it over.
constexpr qsizetype SmallestReleased = qsizetype(4) << 20;

class ReleaseThread {
public:
    ReleaseThread() : thread_([this] { run(); }) {
        thread_.detach();
        instance = this;
        // A fork waits for the frees handed over, so that the child holds
        // no picture the parent let go (nor does the fork copy its pages).
        // The child has no release thread: it frees in place.
        ::pthread_atfork([] { instance.load()->waitUntilDone().release(); },
                         [] { instance.load()->mutex_.unlock(); },
                         [] {
                             ReleaseThread& self = *instance.load();
                             self.forked_ = true;
                             self.mutex_.unlock();
                         });
    }

    // The one there is, once a release has made it; never destroyed, so
    // that pictures destroyed at exit may still use it. Its thread waits
    // when there is nothing to free, and ends with the process.
    static inline std::atomic<ReleaseThread*> instance = nullptr;

    // False where there is no release thread (after fork()) or no room to
    // hand the image over; image is then as it was.
    bool release(QImage& image) noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (forked_) return false;
            try {
                waiting_.push_back(std::move(image));
            } catch (...) {
                return false;
            }
        }
        changed_.notify_all();
        return true;
    }

    // Holding the lock, so that nothing more is handed over meanwhile.
    std::unique_lock<std::mutex> waitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return forked_ || (waiting_.empty() && !freeing_); });
        return lock;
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
    bool forked_ = false;
    std::thread thread_;
};

} // namespace

void releasePixels(QImage&& image) noexcept {
    QImage held = std::move(image);
    if (held.isNull() || !held.isDetached() || held.sizeInBytes() < SmallestReleased) return;
    try {
        static ReleaseThread* const thread = new ReleaseThread;
        thread->release(held);
    } catch (...) {
        // No thread to free on: freed here.
    }
}

void waitForPixelReleases() {
    if (ReleaseThread* thread = ReleaseThread::instance.load()) thread->waitUntilDone();
}
