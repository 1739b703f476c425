#include "Crew.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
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

// How long a thread woken for a job (Crew::wake()) spins waiting for it
// before it sleeps again: the caller readies a job in well under that, and
// a job that does not come costs a processor no longer.
constexpr auto WokenSpinsAtMost = std::chrono::milliseconds(1);

// Waits until value is no longer old, spinning for up to WokenSpinsAtMost
// first.
void waitWokenWhile(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    const auto until = std::chrono::steady_clock::now() + WokenSpinsAtMost;
    for (;;) {
        for (int spin = 0; spin < 256; ++spin) {
            if (value.load(std::memory_order_acquire) != old) return;
            pause();
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    waitWhile(value, old, 0);
}

// The ticket: the job's generation (its low 23 bits), whether its parts
// are Fixed, how many there are and the next one to take where they are
// taken. A thread takes a part by moving the next on, only while the
// generation is its job's: one that wakes after its job is done finds
// another generation, or no part left, and touches nothing of the job.
constexpr int PartBits = 20;
constexpr std::uint64_t PartMask = (std::uint64_t(1) << PartBits) - 1;
constexpr std::uint64_t FixedBit = std::uint64_t(1) << (2 * PartBits);
constexpr int GenerationShift = 2 * PartBits + 1;
constexpr std::uint64_t GenerationMask = (std::uint64_t(1) << (64 - GenerationShift)) - 1;

std::uint64_t ticketOf(std::uint32_t generation, bool fixed, std::size_t parts) {
    return (std::uint64_t(generation) & GenerationMask) << GenerationShift |
           (fixed ? FixedBit : 0) | std::uint64_t(parts) << PartBits;
}
bool sameGeneration(std::uint64_t ticket, std::uint32_t generation) {
    return ticket >> GenerationShift == (std::uint64_t(generation) & GenerationMask);
}
std::size_t partsOf(std::uint64_t ticket) {
    return std::size_t(ticket >> PartBits & PartMask);
}
std::size_t nextOf(std::uint64_t ticket) {
    return std::size_t(ticket & PartMask);
}

// The crews given back and waiting to be lent. Never destroyed: a crew may
// be given back while the process ends.
struct Keeper {
    // Crews of each size kept at most: one for each pass that runs at once.
    static constexpr std::size_t KeptAtMost = 4;
    std::mutex mutex;
    std::vector<Crew*> kept;
};

// Before the process forks, the crews kept end their threads, which a child
// would not have: the process forks with no more threads than it had
// without them (a child of a process of many threads may not start threads
// of its own under ThreadSanitizer).
void endKeptCrews();

Keeper& keeper() {
    static Keeper* const kept = [] {
        ::pthread_atfork(&endKeptCrews, nullptr, nullptr);
        return new Keeper;
    }();
    return *kept;
}

void endKeptCrews() {
    std::vector<Crew*> ending;
    {
        const std::lock_guard lock(keeper().mutex);
        ending.swap(keeper().kept);
    }
    for (Crew* crew : ending)
        delete crew;
}

} // namespace

Crew::Lent Crew::lend(int threads) {
    Keeper& k = keeper();
    {
        const std::lock_guard lock(k.mutex);
        const auto same = std::find_if(k.kept.begin(), k.kept.end(),
                                       [&](const Crew* crew) { return crew->asked_ == threads; });
        if (same != k.kept.end()) {
            Crew* crew = *same;
            k.kept.erase(same);
            crew->wake();
            return Lent(crew);
        }
    }
    return Lent(new Crew(threads));
}

void Crew::wakeKept(int threads) {
    Keeper& k = keeper();
    // Under the keeper's lock: a crew kept runs no job.
    const std::lock_guard lock(k.mutex);
    const auto same = std::find_if(k.kept.begin(), k.kept.end(),
                                   [&](const Crew* crew) { return crew->asked_ == threads; });
    if (same != k.kept.end()) (*same)->wake();
}

void Crew::GiveBack::operator()(Crew* crew) const {
    Keeper& k = keeper();
    {
        const std::lock_guard lock(k.mutex);
        const auto same = std::count_if(k.kept.begin(), k.kept.end(), [&](const Crew* kept) {
            return kept->asked_ == crew->asked_;
        });
        if (std::size_t(same) < Keeper::KeptAtMost) {
            k.kept.push_back(crew);
            return;
        }
    }
    delete crew;
}

Crew::Crew(int threads) : asked_(threads) {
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
    stopping_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (const pthread_t thread : threads_)
        ::pthread_join(thread, nullptr);
}

std::uint64_t Crew::memoryFor(int threads) {
    return threads > 1 ? std::uint64_t(ThreadStackBytes) * std::uint64_t(threads - 1) : 0;
}

void Crew::wake() {
    if (threads_.empty()) return;
    // A generation with no job: the threads find none and wait for the
    // next, spinning.
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
}

void Crew::run(std::size_t parts, const std::function<void(std::size_t)>& job, Shares shares) {
    if (parts > PartsAtMost) throw std::length_error("Crew::run: too many parts");
    job_ = &job;
    failures_.assign(parts, nullptr);
    done_.store(0, std::memory_order_relaxed);
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    ticket_.store(ticketOf(generation, shares == Shares::Fixed, parts), std::memory_order_release);
    // A job of one part is the caller's alone.
    if (!threads_.empty() && parts > 1) {
        generation_.store(generation, std::memory_order_release);
        generation_.notify_all();
    }
    work(0, generation);
    for (std::uint32_t done; (done = done_.load(std::memory_order_acquire)) != parts;)
        waitWhile(done_, done, CallerSpins);
    for (std::exception_ptr& failure : failures_)
        if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void Crew::runChains(std::size_t chains, std::size_t links,
                     const std::function<void(std::size_t, std::size_t)>& job) {
    if (chains == 0 || links == 0) return;
    if (links > PartsAtMost / chains) throw std::length_error("Crew::runChains: too many parts");
    if (chainsMade_ < chains) {
        linksDone_ = std::make_unique<std::atomic<std::uint32_t>[]>(chains);
        chainsMade_ = chains;
    }
    for (std::size_t chain = 0; chain < chains; ++chain)
        linksDone_[chain].store(0, std::memory_order_relaxed);
    chainFailed_.assign(chains, 0);
    run(
        chains * links,
        [&](std::size_t part) {
            const std::size_t chain = part % chains;
            const auto link = std::uint32_t(part / chains);
            std::atomic<std::uint32_t>& done = linksDone_[chain];
            // The link before was taken before this one: it is running or
            // done.
            for (std::uint32_t now; (now = done.load(std::memory_order_acquire)) < link;)
                waitWhile(done, now, CallerSpins);
            struct Done {
                std::atomic<std::uint32_t>& done;
                std::uint32_t link;
                ~Done() {
                    done.store(link + 1, std::memory_order_release);
                    done.notify_all();
                }
            } next{done, link};
            if (chainFailed_[chain]) return;
            try {
                job(chain, link);
            } catch (...) {
                chainFailed_[chain] = 1;
                throw;
            }
        },
        Shares::AsTaken);
}

void* Crew::main(void* crew) {
    Crew& self = *static_cast<Crew*>(crew);
    self.serve(self.nextThread_.fetch_add(1) + 1);
    return nullptr;
}

void Crew::serve(std::size_t k) {
    std::uint32_t seen = 0;
    bool woken = false;
    for (;;) {
        if (woken)
            waitWokenWhile(generation_, seen);
        else
            waitWhile(generation_, seen, 0);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) return;
        // Woken with no job on (wake()): the job follows.
        woken = !sameGeneration(ticket_.load(std::memory_order_acquire), seen);
        work(k, seen);
    }
}

void Crew::work(std::size_t k, std::uint32_t generation) {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    if (!sameGeneration(ticket, generation)) return;
    if (ticket & FixedBit) {
        // The caller waits for these parts: the job stays on until they
        // are done.
        const std::size_t n = std::size_t(threads());
        for (std::size_t part = k; part < partsOf(ticket); part += n)
            runPart(part);
        return;
    }
    while (sameGeneration(ticket, generation) && nextOf(ticket) < partsOf(ticket)) {
        if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            runPart(nextOf(ticket));
            ticket = ticket_.load(std::memory_order_acquire);
        }
    }
}

void Crew::runPart(std::size_t part) {
    try {
        (*job_)(part);
    } catch (...) {
        failures_[part] = std::current_exception();
    }
    const std::size_t parts = failures_.size();
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) done_.notify_one();
}
