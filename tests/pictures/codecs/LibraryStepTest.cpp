// The boundary between the C libraries and our errors: what a callback threw
// comes out as it was and before the library's own words, only the first of
// each is kept, and a step the library leaves by its jump throws once it is
// back, while a step that returns throws nothing of its own.
#include "LibraryStep.h"

#include "Error.h"
#include "Thrown.h"

#include <QString>
#include <cstdarg>
#include <gtest/gtest.h>
#include <string>

namespace {

Error wordsOf(const std::string& text) {
    return Error("library: " + text);
}

QString raised(const LibraryFailure& failure, CallSite where = {}) {
    return thrownMessage([&] { failure.raise(wordsOf); }, where);
}

void keepFormatted(LibraryFailure& failure, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    failure.keepText(format, arguments);
    va_end(arguments);
}

TEST(LibraryFailure, KeepsTheLibrarysFirstWordsOnly) {
    LibraryFailure failure;
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(raised(failure), QStringLiteral("library: "));
    keepFormatted(failure, "row %d of %s", 7, "strip");
    failure.keepText("a later message");
    keepFormatted(failure, "and %s", "another");
    EXPECT_TRUE(failure.failed());
    EXPECT_FALSE(failure.threw());
    EXPECT_EQ(failure.text(), "row 7 of strip");
    EXPECT_EQ(raised(failure), QStringLiteral("library: row 7 of strip"));
}

TEST(LibraryFailure, WordsPastTheBufferAreCutAndNoneAreTakenForNone) {
    LibraryFailure failure;
    failure.keepText(nullptr);
    failure.keepText("");
    EXPECT_FALSE(failure.failed());
    const std::string words(2000, 'x');
    failure.keepText(words.c_str());
    EXPECT_EQ(failure.text(), std::string(511, 'x'));
}

TEST(LibraryFailure, WhatACallbackThrewComesOutAsItWasBeforeTheLibrarysWords) {
    LibraryFailure failure;
    failure.keepText("write failed");
    try {
        throw Error::streamWrite();
    } catch (...) {
        failure.keepThrown();
    }
    failure.keepThrown(std::make_exception_ptr(Error::streamRead()));
    EXPECT_TRUE(failure.threw());
    EXPECT_EQ(raised(failure), QStringLiteral("Stream write error"));
}

struct StepState {
    std::jmp_buf* jump = nullptr;
    LibraryFailure* failure = nullptr;
    int reached = 0;
};

void returningStep(StepState& s) {
    s.reached = 1;
}

void jumpingStep(StepState& s) {
    s.reached = 1;
    s.failure->keepText("the library gave up");
    std::longjmp(*s.jump, 1);
}

void carryingOnStep(StepState& s) {
    // A callback failed inside the library, which took no notice.
    s.failure->keepThrown(std::make_exception_ptr(Error::streamRead()));
    s.reached = 2;
}

QString stepOutcome(void (*step)(StepState&), int& reached) {
    std::jmp_buf jump;
    LibraryFailure failure;
    StepState state{&jump, &failure};
    const std::optional<Error> error =
        caughtError([&] { runLibraryStep(jump, failure, wordsOf, step, state); });
    reached = state.reached;
    return error ? error->message() : QStringLiteral("returned");
}

TEST(LibraryStep, ThrowsOnlyOnceTheStepFailed) {
    int reached = 0;
    EXPECT_EQ(stepOutcome(returningStep, reached), QStringLiteral("returned"));
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(stepOutcome(jumpingStep, reached), QStringLiteral("library: the library gave up"));
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(stepOutcome(carryingOnStep, reached), QStringLiteral("Stream read error"));
    EXPECT_EQ(reached, 2);
}

// libpng and libtiff word running out of memory in their own ways.
TEST(LibraryStep, KnowsTheLibrariesWordsForRunningOutOfMemory) {
    for (const char* words : {"Out of memory", "Insufficient memory for row buffer",
                              "TIFFReadDirectory: Memory allocation failed", "OUT OF MEMORY"})
        EXPECT_TRUE(saysOutOfMemory(words)) << words;
    for (const char* words : {"", "Not a TIFF file", "IDAT: CRC error", "memor"})
        EXPECT_FALSE(saysOutOfMemory(words)) << words;
}

} // namespace
