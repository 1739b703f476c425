// TTimer, the layouts' timer (the splash's five seconds): it never ticks
// before its interval is over, wherever in a second of the clock it starts.
#include "Timer.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(TTimer, NeverTicksBeforeItsInterval) {
    // Qt's default timers round their time-out to the clock's seconds and
    // may come up to 5% early: timers started a tenth of a second apart
    // cover every phase of that rounding.
    constexpr int interval = 5000;
    constexpr int count = 10;
    struct Run {
        TTimer timer;
        QElapsedTimer clock;
        qint64 tickedAfter = -1;
    };
    std::vector<std::unique_ptr<Run>> runs;
    QTimer stagger;
    stagger.setTimerType(Qt::PreciseTimer);
    stagger.setInterval(interval / 50);
    QObject::connect(&stagger, &QTimer::timeout, [&] {
        auto& run = *runs.emplace_back(std::make_unique<Run>());
        run.timer.SetInterval(interval);
        QObject::connect(&run.timer, &QTimer::timeout, [&run] {
            if (run.tickedAfter < 0) run.tickedAfter = run.clock.elapsed();
            run.timer.SetEnabled(false);
        });
        run.clock.start();
        run.timer.SetEnabled(true);
        if (runs.size() == count) stagger.stop();
    });
    stagger.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runs.size() == count && std::all_of(runs.begin(), runs.end(), [](const auto& r) {
                       return r->tickedAfter >= 0;
                   });
        },
        3 * interval));
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_GE(runs[i]->tickedAfter, interval) << "timer " << i << " ticked early";
}
