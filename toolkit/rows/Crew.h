// Threads that share out the parts of a job: a stage of rows cut into parts
// that touch nothing of each other's (the edge pass's strips of columns)
// runs them side by side and meets once a job.
//
// A job's parts are shared out one of two ways (Crew::Shares): each on the
// same thread job after job, or each to the first thread free to take it.
// Between jobs the threads sleep, unless woken for the job that follows
// (wake()); the caller, done with its parts, spins a little before it
// sleeps waiting for the others (Crew.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <pthread.h>
#include <vector>

class Crew {
public:
    enum class Shares {
        // Thread k of n (the caller being thread 0) takes the parts k,
        // k + n, k + 2n, ... of every job, so that a part stays on one
        // thread and in its cache from one job to the next.
        Fixed,
        // Each thread, the caller first, takes the next part no thread has
        // taken, in the order of their numbers, as soon as it is free, and
        // the job is done when its parts are: a thread late to wake, or
        // slowed by other programs on its processor, leaves its parts to
        // the others.
        AsTaken,
    };

    // Parts a job has at most.
    static constexpr std::size_t PartsAtMost = (std::size_t(1) << 20) - 1;

    // threads: in all, the caller's among them. As many as the system
    // gives are started, so that a process short of threads still runs.
    explicit Crew(int threads);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Gives a lent crew back to the process's crews.
    struct GiveBack {
        void operator()(Crew* crew) const;
    };
    using Lent = std::unique_ptr<Crew, GiveBack>;
    // A crew of this many threads from those the process keeps, or a new
    // one: a crew given back sleeps until it is lent again, so that a job
    // after the first one of its size costs no threads started or ended
    // (about 250 µs at 4 threads). A crew kept is woken as it is lent
    // (wake()). The crews kept end their threads before the process forks.
    static Lent lend(int threads);

    // Wakes the threads asleep for the job that follows: they wait for it
    // spinning, a millisecond at most, then sleep again. A thread asleep
    // takes 0.5 to 2 ms to wake on a virtual machine, so that a job run
    // at once would be done mostly by the caller; woken while the caller
    // readies the job, they take their parts as it starts.
    void wake();
    // Wakes a crew of this many threads the process keeps, if there is
    // one: a stage that will lend one once it knows its work wakes it
    // first.
    static void wakeKept(int threads);

    // What a crew of this many threads takes: their stacks.
    static std::uint64_t memoryFor(int threads);

    // Threads there are, the caller's among them.
    int threads() const { return int(threads_.size()) + 1; }

    // Calls job(part) for every part in [0, parts), parts at most
    // PartsAtMost, once each, and returns when all are done; then throws
    // the first failure of the lowest part that failed, if any did. Only
    // one thread runs jobs.
    void run(std::size_t parts, const std::function<void(std::size_t)>& job,
             Shares shares = Shares::Fixed);

    // Calls job(chain, link) for every chain in [0, chains) and link in
    // [0, links), chains x links at most PartsAtMost, each once, AsTaken:
    // the first links of every chain, then the second ones, and so on; a
    // link runs once the link before it in its chain has returned, and the
    // links of a chain after one that failed are left out. Throws as
    // run() does. A chain that runs long thus goes on on any thread free,
    // a link at a time, while the other chains share out the rest.
    void runChains(std::size_t chains, std::size_t links,
                   const std::function<void(std::size_t, std::size_t)>& job);

private:
    static void* main(void* crew);
    void serve(std::size_t k);
    // Thread k's parts of the job of this generation, if it is still on.
    void work(std::size_t k, std::uint32_t generation);
    void runPart(std::size_t part);

    // The threads asked for.
    int asked_ = 1;
    // The job being run and what each part threw.
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::vector<std::exception_ptr> failures_;
    // The links of each chain done, and whether one failed, in runChains().
    std::unique_ptr<std::atomic<std::uint32_t>[]> linksDone_;
    std::size_t chainsMade_ = 0;
    std::vector<std::uint8_t> chainFailed_;
    // The job in one word, so that a thread late to wake tells at once
    // whether it is still on (Crew.cpp).
    std::atomic<std::uint64_t> ticket_{0};
    // Parts done.
    std::atomic<std::uint32_t> done_{0};
    // A new job (or the end) each time it grows.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> nextThread_{0};
    std::vector<pthread_t> threads_;
};
