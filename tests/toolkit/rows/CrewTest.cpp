// A crew runs every part of a job once, side by side, job after job, and
// hands back what a part threw.
#include "Crew.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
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

} // namespace
