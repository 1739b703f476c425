#include "Crew.h"

#include <utility>

namespace {

// A crew thread's stack: the parts' work has no deep calls.
constexpr std::size_t ThreadStackBytes = std::size_t(256) << 10;

// Checks of a value before the caller sleeps on it, waiting for the crew to
// finish a job: about 50 µs of spinning, since the parts of a job end close
// together and a thread asleep takes about 100 µs to wake on a loaded
// virtual machine. The crew's threads sleep at once between jobs: where
// jobs follow each other closely (rows streaming into the edge pass from
// a reader and on to a writer, each on a thread of its own), their
// spinning took the processors the reader and the writer needed
// (findedges BMP to BMP at 24 MP on 15 processors: 107 ms spinning, 87 ms
// not).
constexpr int CallerSpins = 4000;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits until value is no longer old, checking it spins times first.
void waitWhile(const std::atomic<std::uint32_t>& value, std::uint32_t old, int spins) {
    for (int spin = 0; spin < spins; ++spin) {
        if (value.load(std::memory_order_acquire) != old) return;
        pause();
    }
    while (value.load(std::memory_order_acquire) == old)
        value.wait(old, std::memory_order_acquire);
}

} // namespace

Crew::Crew(int threads) {
    for (int k = 1; k < threads; ++k) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) break;
        ::pthread_attr_setstacksize(&attributes, ThreadStackBytes);
        pthread_t thread;
        const int started = ::pthread_create(&thread, &attributes, &Crew::main, this);
        ::pthread_attr_destroy(&attributes);
        if (started != 0) break;
        threads_.push_back(thread);
    }
}

Crew::~Crew() {
    stopping_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (const pthread_t thread : threads_)
        ::pthread_join(thread, nullptr);
}

std::uint64_t Crew::memoryFor(int threads) {
    return threads > 1 ? std::uint64_t(ThreadStackBytes) * std::uint64_t(threads - 1) : 0;
}

void Crew::run(std::size_t parts, const std::function<void(std::size_t)>& job) {
    job_ = &job;
    parts_ = parts;
    failures_.assign(parts, nullptr);
    if (!threads_.empty()) {
        busy_.store(std::uint32_t(threads_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
    }
    work(0);
    for (std::uint32_t busy; (busy = busy_.load(std::memory_order_acquire)) != 0;)
        waitWhile(busy_, busy, CallerSpins);
    for (std::exception_ptr& failure : failures_)
        if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void* Crew::main(void* crew) {
    Crew& self = *static_cast<Crew*>(crew);
    self.serve(self.nextThread_.fetch_add(1) + 1);
    return nullptr;
}

void Crew::serve(std::size_t k) {
    std::uint32_t seen = 0;
    for (;;) {
        waitWhile(generation_, seen, 0);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_) return;
        work(k);
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_one();
    }
}

void Crew::work(std::size_t k) {
    const std::size_t n = std::size_t(threads());
    for (std::size_t part = k; part < parts_; part += n) {
        try {
            (*job_)(part);
        } catch (...) {
            failures_[part] = std::current_exception();
        }
    }
}
