// A crew runs every part of a job once, side by side, job after job, and
// hands back what a part threw; parts taken as threads come free go on
// without a thread that does not come, and chains of parts run their links
// in order, one at a time; a crew woken for a job runs it as one asleep
// does; a crew given back is lent again, its threads asleep meanwhile, and
// ended before the process forks.
#include "Crew.h"

#include "ChildProcess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(Crew, RunsEveryPartOnceJobAfterJob) {
    for (const int threads : {1, 2, 3, 7, 16}) {
        Crew crew(threads);
        EXPECT_GE(crew.threads(), 1);
        EXPECT_LE(crew.threads(), threads);
        for (const std::size_t parts : {0, 1, 5, 40}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << parts << " parts");
            // Plain counters: each part writes its own, and the caller reads
            // them once run() is back.
            std::vector<int> runs(parts);
            std::vector<std::thread::id> where(parts);
            const int jobs = 200;
            for (int job = 0; job < jobs; ++job) {
                crew.run(parts, [&](std::size_t part) {
                    ++runs[part];
                    if (job > 0) {
                        EXPECT_EQ(where[part], std::this_thread::get_id());
                    }
                    where[part] = std::this_thread::get_id();
                });
            }
            for (std::size_t part = 0; part < parts; ++part)
                EXPECT_EQ(runs[part], jobs) << "part " << part;
        }
    }
}

TEST(Crew, AWokenCrewRunsEveryPartOnceOnItsThread) {
    // Woken once or again and again before a job, right before it or with
    // the job following later: the threads that find no job wait for it.
    for (const Crew::Shares shares : {Crew::Shares::Fixed, Crew::Shares::AsTaken}) {
        for (const int wakes : {1, 3}) {
            SCOPED_TRACE(::testing::Message()
                         << (shares == Crew::Shares::Fixed ? "fixed" : "as taken") << ", " << wakes
                         << " wakes");
            Crew crew(4);
            constexpr std::size_t Parts = 12;
            std::vector<int> runs(Parts);
            std::vector<std::thread::id> where(Parts);
            const int jobs = 100;
            for (int job = 0; job < jobs; ++job) {
                for (int w = 0; w < wakes; ++w)
                    crew.wake();
                // Some jobs a while after the wake, the threads spinning or
                // asleep again.
                if (job % 10 == 0) std::this_thread::yield();
                crew.run(
                    Parts,
                    [&](std::size_t part) {
                        ++runs[part];
                        if (shares == Crew::Shares::Fixed && job > 0) {
                            EXPECT_EQ(where[part], std::this_thread::get_id());
                        }
                        where[part] = std::this_thread::get_id();
                    },
                    shares);
            }
            for (std::size_t part = 0; part < Parts; ++part)
                EXPECT_EQ(runs[part], jobs) << "part " << part;
        }
    }
}

TEST(Crew, PartsRunSideBySide) {
    Crew crew(3);
    ASSERT_EQ(crew.threads(), 3);
    // Each part waits for the others to have started: run one after the
    // other, none would.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> together{0};
    crew.run(3, [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 3; }))
            ++together;
    });
    EXPECT_EQ(together.load(), 3);
}

TEST(Crew, GivesBackTheFirstFailureAndRunsOn) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        Crew crew(threads);
        std::vector<int> runs(9);
        try {
            crew.run(9, [&](std::size_t part) {
                ++runs[part];
                if (part == 5 || part == 7) throw std::runtime_error(std::to_string(part));
            });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "5");
        }
        // Every part ran, the failing ones' neighbours too.
        for (const int n : runs)
            EXPECT_EQ(n, 1);
        // The next job starts clean.
        EXPECT_NO_THROW(crew.run(9, [&](std::size_t part) { ++runs[part]; }));
        for (const int n : runs)
            EXPECT_EQ(n, 2);
    }
}

TEST(Crew, PartsTakenAsThreadsComeFreeGoOnWithoutAThreadHeldUp) {
    for (const int threads : {2, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        Crew crew(threads);
        ASSERT_EQ(crew.threads(), threads);
        // The first part taken holds its thread until every other part is
        // done: shared out Fixed, one of them would wait behind it.
        constexpr std::size_t Parts = 12;
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t done = 0;
        bool held = false;
        bool allDone = false;
        crew.run(
            Parts,
            [&](std::size_t) {
                std::unique_lock lock(mutex);
                if (!held) {
                    held = true;
                    allDone = changed.wait_for(lock, std::chrono::seconds(30),
                                               [&] { return done == Parts - 1; });
                }
                ++done;
                changed.notify_all();
            },
            Crew::Shares::AsTaken);
        EXPECT_TRUE(allDone);
        EXPECT_EQ(done, Parts);
    }
}

TEST(Crew, ChainsRunTheirLinksInOrderOneAtATime) {
    for (const int threads : {1, 2, 3, 7, 16}) {
        Crew crew(threads);
        for (const auto& [chains, links] : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 3}, {3, 0}, {1, 1}, {1, 9}, {5, 1}, {3, 7}, {16, 5}}) {
            SCOPED_TRACE(::testing::Message()
                         << threads << " threads, " << chains << " chains of " << links);
            // Each chain's links run one at a time: a plain counter per
            // chain, read and moved on by whichever thread runs its link.
            std::vector<std::size_t> next(chains);
            std::vector<std::atomic<int>> running(chains);
            std::atomic<int> wrong{0};
            for (int job = 0; job < 20; ++job) {
                std::fill(next.begin(), next.end(), 0);
                crew.runChains(chains, links, [&](std::size_t chain, std::size_t link) {
                    if (running[chain].fetch_add(1) != 0) ++wrong;
                    if (next[chain] != link) ++wrong;
                    next[chain] = link + 1;
                    running[chain].fetch_sub(1);
                });
                for (std::size_t chain = 0; chain < chains; ++chain)
                    EXPECT_EQ(next[chain], links) << "chain " << chain;
            }
            EXPECT_EQ(wrong.load(), 0);
        }
    }
}

TEST(Crew, AChainStopsAtItsFailureAndTheOthersRunOn) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        Crew crew(threads);
        std::vector<std::vector<int>> runs(4, std::vector<int>(6));
        try {
            crew.runChains(4, 6, [&](std::size_t chain, std::size_t link) {
                ++runs[chain][link];
                if ((chain == 1 && link == 2) || (chain == 3 && link == 0))
                    throw std::runtime_error(std::to_string(chain) + "." + std::to_string(link));
            });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            // The lowest part that failed: links count before chains.
            EXPECT_STREQ(e.what(), "3.0");
        }
        for (std::size_t chain = 0; chain < 4; ++chain)
            for (std::size_t link = 0; link < 6; ++link)
                EXPECT_EQ(runs[chain][link],
                          (chain == 1 && link > 2) || (chain == 3 && link > 0) ? 0 : 1)
                    << chain << "." << link;
        // The next job starts clean.
        std::atomic<int> all{0};
        EXPECT_NO_THROW(crew.runChains(4, 6, [&](std::size_t, std::size_t) { ++all; }));
        EXPECT_EQ(all.load(), 24);
    }
}

// Whether the crew's threads all run a job at once: each part waits for
// the others to have started.
bool runsSideBySide(Crew& crew) {
    const int threads = crew.threads();
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> together{0};
    crew.run(std::size_t(threads), [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == threads; }))
            ++together;
    });
    return together == threads;
}

// The threads of the process.
int threadsOfTheProcess() {
    int threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

// Whether the process comes to have this many threads: a thread joined may
// stay listed a moment as it ends.
bool threadsOfTheProcessBecome(int threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threadsOfTheProcess() != threads) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(Crew, AGivenBackCrewIsLentAgainWithItsThreads) {
    const int threadsBefore = threadsOfTheProcess();
    std::set<Crew*> given;
    {
        // Two out at once: a crew each.
        const Crew::Lent one = Crew::lend(3);
        const Crew::Lent other = Crew::lend(3);
        EXPECT_NE(one.get(), other.get());
        EXPECT_EQ(one->threads(), 3);
        given = {one.get(), other.get()};
    }
    {
        const Crew::Lent again = Crew::lend(3);
        const Crew::Lent againToo = Crew::lend(3);
        EXPECT_EQ((std::set<Crew*>{again.get(), againToo.get()}), given);
        // Another size is another crew.
        const Crew::Lent otherSize = Crew::lend(2);
        EXPECT_EQ(given.count(otherSize.get()), 0u);
        EXPECT_EQ(otherSize->threads(), 2);
        // Their threads slept while they were kept, and work again.
        EXPECT_TRUE(runsSideBySide(*again));
        EXPECT_TRUE(runsSideBySide(*againToo));
    }
    {
        // Woken while kept, a crew is still kept and lent as it was; a size
        // none is kept of wakes nothing.
        Crew::wakeKept(3);
        Crew::wakeKept(5);
        const Crew::Lent again = Crew::lend(3);
        EXPECT_EQ(given.count(again.get()), 1u);
        EXPECT_TRUE(runsSideBySide(*again));
    }
    // Kept, their threads go on; until the process forks: the child gets a
    // crew of its own, which runs its jobs.
    EXPECT_EQ(threadsOfTheProcess(), threadsBefore + 2 + 2 + 1);
    const int status = test_support::exitStatusInChild([] {
        const Crew::Lent crew = Crew::lend(3);
        std::atomic<int> runs{0};
        crew->runChains(3, 4, [&](std::size_t, std::size_t) { ++runs; });
        return runsSideBySide(*crew) && runs == 12 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(threadsOfTheProcessBecome(threadsBefore));
}

} // namespace
