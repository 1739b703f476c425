#include "PixelRelease.h"

#include "PixelPages.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Below this a free costs less than handing it over.
constexpr qsizetype SmallestReleased = qsizetype(4) << 20;

// The pages of pixels this image alone holds given back by a few threads
// before the image frees what is left: one thread takes 9 ms for a
// 24-megapixel picture in small pages. Four share it out (the window
// program's pass on 8 threads, back to back: 18.7 -> 12.2 ms at 24 MP,
// 58.5 -> 38.7 ms at 100 MP; fifteen did no better).
void takeBack(const QImage& image) {
#ifdef MADV_DONTNEED
    if (!image.isDetached()) return;
    const PixelPages pages = PixelPages::of(image);
    adviseInStretches(pages, MADV_DONTNEED, pages.pageBytes, 4096, 4);
#else
    (void)image;
#endif
}

class Releaser;
Releaser& releaser();

// The release thread, started by the first release, waits for pixels to
// free; a fork waits for what it was handed and ends it first, so that the
// child (which may start threads of its own) holds no picture its parent
// let go, nor does the fork copy their pages. The next release starts it
// again.
class Releaser {
public:
    Releaser() {
        ::pthread_atfork([] { releaser().endThread().release(); },
                         [] { releaser().mutex_.unlock(); }, [] { releaser().mutex_.unlock(); });
    }

    // False where the image could not be handed over; it is then as it was.
    bool release(QImage& image) noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            try {
                waiting_.push_back(std::move(image));
                if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            } catch (...) {
                if (!waiting_.empty()) {
                    image = std::move(waiting_.back());
                    waiting_.pop_back();
                }
                return false;
            }
        }
        changed_.notify_all();
        return true;
    }

    // Holding the lock, so that nothing more is handed over meanwhile.
    std::unique_lock<std::mutex> waitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.empty() && !freeing_; });
        return lock;
    }

private:
    // Done, and the thread gone; holding the lock.
    std::unique_lock<std::mutex> endThread() {
        std::unique_lock<std::mutex> lock = waitUntilDone();
        if (!thread_.joinable()) return lock;
        ending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !ending_; });
        // It let go of the lock for the last time.
        thread_.join();
        return lock;
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty()) break;
            QImage image = std::move(waiting_.front());
            waiting_.pop_front();
            freeing_ = true;
            lock.unlock();
            takeBack(image);
            image = QImage();
            lock.lock();
            freeing_ = false;
            changed_.notify_all();
        }
        ending_ = false;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QImage> waiting_;
    bool freeing_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// Never destroyed, so that pictures destroyed at exit may still use it.
Releaser& releaser() {
    static Releaser* const one = new Releaser;
    return *one;
}

} // namespace

void releasePixels(QImage&& image) noexcept {
    QImage held = std::move(image);
    if (held.isNull() || !held.isDetached() || held.sizeInBytes() < SmallestReleased) return;
    try {
        releaser().release(held);
    } catch (...) {
        // No releaser to hand it to: freed here.
    }
}

void waitForPixelReleases() {
    releaser().waitUntilDone();
}
