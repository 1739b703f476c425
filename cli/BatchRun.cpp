// The batch: a small pool of worker threads takes the inputs in order from
// a shared counter, each input converted on one thread (the pictures
// themselves are the parallel work). A failed input is reported and the
// batch goes on.
#include "BatchRun.h"

#include "BatchConsole.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <thread>

QString batchOutputPath(const QString& input, const QString& outputDir, bool jpeg) {
    const QFileInfo info(input);
    // Only the last extension goes: "a.b.png" gives "a.b". For ".bmp" nothing is left, so the
    // whole name is used and the output becomes ".bmp.bmp".
    QString name = info.completeBaseName();
    if (name.isEmpty()) name = info.fileName();
    return QDir(outputDir).filePath(name + (jpeg ? QLatin1String(".jpg") : QLatin1String(".bmp")));
}

std::vector<BatchItem> planBatch(const QStringList& inputs, const QString& outputDir, bool jpeg) {
    std::vector<BatchItem> items;
    items.reserve(std::size_t(inputs.size()));
    // Maps each output path to the index of the first input that claims it. Later claimants are
    // not inserted, so a third duplicate also points at the first and not at the second.
    QHash<QString, qsizetype> firstWriter;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        BatchItem item{inputs[i], batchOutputPath(inputs[i], outputDir, jpeg)};
        const auto first = firstWriter.constFind(item.output);
        if (first != firstWriter.constEnd())
            item.sameOutputAs = first.value();
        else
            firstWriter.insert(item.output, i);
        items.push_back(std::move(item));
    }
    return items;
}

int runBatch(const QStringList& inputs, const BatchSettings& settings, std::FILE* err) {
    const QFileInfo dir(settings.outputDir);
    if (!dir.isDir()) {
        std::fprintf(err, "findedges: %s: no such folder; nothing was written\n",
                     qPrintable(settings.outputDir));
        return 1;
    }

    const std::vector<BatchItem> items =
        planBatch(inputs, settings.outputDir, settings.conversion.jpeg);
    const ConversionSettings conversion = settings.conversion;

    BatchConsole console(err, int(items.size()), settings.showProgress);
    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0};

    const auto work = [&] {
        // The atomic increment gives each index to exactly one worker. The counter runs past the
        // end, once for each worker that finds nothing left. The items are only read here, so they
        // need no lock.
        for (std::size_t i = next++; i < items.size(); i = next++) {
            const BatchItem& item = items[i];
            const QString lead = item.input + QLatin1String(": ");
            if (item.sameOutputAs >= 0) {
                console.line(lead + QStringLiteral("not written: %1 is already the output of %2")
                                        .arg(item.output, items[item.sameOutputAs].input));
            } else {
                const ConversionOutcome outcome =
                    convertPicture(item.input, item.output, conversion,
                                   [&](const QString& message) { console.line(lead + message); });
                if (outcome.written) ++written;
            }
            // Refused and failed items count as finished too, so the bar still reaches its total.
            console.finishedOne();
        }
    };

    const int workers = std::clamp(settings.workers, 1, int(items.size()));
    {
        // Leaving this block joins the threads. That has to happen before the bar is closed and
        // the count is read, and while the locals that the lambda holds by reference still exist.
        std::vector<std::jthread> pool;
        // Starts at 1 because the calling thread is a worker as well: with 4 workers, 3 threads
        // are started.
        for (int w = 1; w < workers; ++w)
            pool.emplace_back(work);
        work();
    }

    console.close();
    const int total = int(items.size());
    // Refused duplicates are counted as failures: of 5 inputs with one duplicate and one
    // unreadable, 3 are written, 2 failed, and the status is 1.
    const int failed = total - written;
    const double seconds = console.elapsedSeconds();
    std::fprintf(err, "findedges: %d of %d pictures written, %d failed (%.1f s, %.1f pictures/s)\n",
                 written.load(), total, failed, seconds, seconds > 0 ? total / seconds : 0.0);
    return failed == 0 ? 0 : 1;
}
