// Threads that share out the parts of a job: a stage of rows cut into parts
// that touch nothing of each other's (the edge pass's strips of columns)
// runs them side by side and meets once a job.
//
// Thread k of n (the caller being thread 0) takes the parts k, k + n,
// k + 2n, ... of every job, so that a part stays on one thread and in its
// cache from one job to the next. Between jobs the threads sleep; the
// caller, done with its parts, spins a little before it sleeps waiting for
// the others (Crew.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <pthread.h>
#include <vector>

class Crew {
public:
    // threads: in all, the caller's among them. As many as the system
    // gives are started, so that a process short of threads still runs.
    explicit Crew(int threads);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // What a crew of this many threads takes: their stacks.
    static std::uint64_t memoryFor(int threads);

    // Threads there are, the caller's among them.
    int threads() const { return int(threads_.size()) + 1; }

    // Calls job(part) for every part in [0, parts), once each, and returns
    // when all are done; then throws the first failure of the lowest part
    // that failed, if any did. Only one thread runs jobs.
    void run(std::size_t parts, const std::function<void(std::size_t)>& job);

private:
    static void* main(void* crew);
    void serve(std::size_t k);
    void work(std::size_t k);

    // The job being run, its parts and what each part threw.
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t parts_ = 0;
    std::vector<std::exception_ptr> failures_;
    // A new job (or the end) each time it grows; the threads not done with
    // the job yet.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> busy_{0};
    bool stopping_ = false;
    std::atomic<std::size_t> nextThread_{0};
    std::vector<pthread_t> threads_;
};
