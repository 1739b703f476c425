// Many inputs into one output folder, side by side on all processors.
#pragma once

#include "PictureConversion.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

struct BatchSettings {
    ConversionSettings conversion;
    QString outputDir;
    int workers = 1;
    bool showProgress = false;
};

struct BatchItem {
    QString input;
    QString output;
    // Index of an earlier input that writes the same output, or -1.
    qsizetype sameOutputAs = -1;
};

// DIR/<file name without its last extension>.bmp (or .jpg); a name that is
// all extension (".bmp") keeps itself whole.
QString batchOutputPath(const QString& input, const QString& outputDir, bool jpeg);

// Each input with its output, the later of two inputs with the same output
// marked.
std::vector<BatchItem> planBatch(const QStringList& inputs, const QString& outputDir, bool jpeg);

// Runs every input, prints the messages (each led by its input's name) and
// a summary line on `err`, and returns the exit status: 0 when every input
// was written, 1 otherwise.
int runBatch(const QStringList& inputs, const BatchSettings& settings, std::FILE* err);
