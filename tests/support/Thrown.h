// What a piece of work threw, for tests that check a failure's message.
//
// thrownMessage is for work that must fail: when nothing is thrown, the test
// fails at the caller's line ("nothing was thrown") and the answer is
// NothingThrown, so a comparison with the expected message fails as well and
// reports both. The failure is added, not fatal: the test goes on to restore
// what it changed and check what the failure left behind.
//
// caughtError is for work that may fail or succeed, and for a forked child,
// where a failure added to the test would not reach the parent.
//
// Only our Error is caught: anything else passes through, and the test fails
// as an unexpected exception.
#pragma once

#include "Error.h"
#include "TestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

// Where a test called a helper, for the helper's failure report: the
// builtins name the caller when they stand in a default argument (clang 14,
// which builds the sanitizer tests, has no std::source_location).
struct CallSite {
    const char* file = __builtin_FILE();
    int line = __builtin_LINE();
};

template <typename Work> std::optional<Error> caughtError(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

inline const QString NothingThrown = QStringLiteral("(nothing was thrown)");

template <typename Work> QString thrownMessage(Work&& work, CallSite where = {}) {
    const std::optional<Error> error = caughtError(std::forward<Work>(work));
    if (error) return error->message();
    ADD_FAILURE_AT(where.file, where.line) << "nothing was thrown";
    return NothingThrown;
}
