// The one boundary between the C libraries the readers and writers run
// (libjpeg, libpng, libtiff) and our errors.
//
// Each library reports a failure its own way: libjpeg and libpng call an
// error function that must not return and leave by longjmp, libtiff calls a
// handler and returns a failure. Either way nothing of ours may unwind
// through the library's frames. So what goes wrong while a library runs is
// kept in a LibraryFailure (the library's own words, and whatever one of our
// callbacks threw: the input's read error, the sink's write error) and
// thrown once the library has returned or jumped back: what a callback
// threw as it was, else our error for the library's words.
//
// Use, for a library that jumps:
//     runLibraryStep(jump, failure, libraryError, step, state);
// where step(state) owns no object with a destructor and does not throw,
// since a jump skips its frame: C++ objects stay in the caller, and the
// step finds what it needs in state. The libraries' own sides are
// JpegErrors.h, PngErrors.h and TiffClient.h.
//
// A library's warnings (a file that ends early, a damaged chunk) are kept
// the same way, in the library's frames and without the heap, and a reader
// hands them to its sink (RowSink::warn) between the library's steps.
#pragma once

#include "Error.h"
#include "Rows.h"

#include <array>
#include <bitset>
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

class LibraryFailure {
public:
    // In a callback of ours the library called, from its catch block (or
    // with what it means to throw): keeps what it threw, the first of it,
    // to be thrown again as it was once the library has returned.
    void keepThrown(std::exception_ptr thrown = std::current_exception()) noexcept {
        if (!thrown_) thrown_ = thrown;
    }
    // In the library's error function: its own words for the failure, the
    // first of them. Plain characters are copied (at most 511), nothing is
    // taken from the heap: the library's frames are still below.
    void keepText(const char* text) noexcept;
    // The same, formatted as printf does (libtiff's handlers).
    void keepText(const char* format, std::va_list arguments) noexcept;

    bool threw() const noexcept { return bool(thrown_); }
    // Whether anything was kept: a callback's failure or the library's words.
    bool failed() const noexcept { return thrown_ || textBytes_ > 0; }
    std::string text() const { return std::string(text_.data(), textBytes_); }

    // Throws what went wrong: what a callback threw, as it was; else the
    // Error libraryError(text()) makes of the library's words (empty where
    // the library said nothing).
    template <class LibraryError> [[noreturn]] void raise(const LibraryError& libraryError) const {
        if (thrown_) std::rethrow_exception(thrown_);
        throw libraryError(text());
    }

    // In a library's warning function: the warning's code (the library's
    // own number, 0 where it has none) and its words. A warning whose code
    // (or, without one, whose words) came before is not kept again; beyond
    // a few kinds at once the rest are dropped.
    void keepWarning(int code, const char* text) noexcept;
    void keepWarning(int code, const char* format, std::va_list arguments) noexcept;
    // Whether a warning of this code (below 256) came at all, passed on or not.
    bool warnedOf(int code) const noexcept {
        return code > 0 && code < 256 && codesSeen_[std::size_t(code)];
    }

    // Hands each warning kept since the last call to sink, as
    // warning(code, text) words it (std::optional<Error>; none: dropped).
    template <class Warning> void passWarnings(RowSink& sink, const Warning& warning) {
        const std::size_t count = warningCount_;
        warningCount_ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const KeptWarning& kept = warnings_[i];
            if (const std::optional<Error> error =
                    warning(kept.code, std::string(kept.text.data())))
                sink.warn(*error);
        }
    }

private:
    struct KeptWarning {
        int code = 0;
        std::array<char, 200> text{};
    };
    bool keepsWarning(int code, const char* text) noexcept;

    std::exception_ptr thrown_;
    std::array<char, 512> text_{};
    std::size_t textBytes_ = 0;
    std::array<KeptWarning, 8> warnings_{};
    std::size_t warningCount_ = 0;
    std::bitset<256> codesSeen_;
    // The words of warnings without a code already handed on.
    std::array<std::size_t, 16> textsSeen_{};
    std::size_t textsSeenCount_ = 0;
};

// Whether a library's words for a failure say it ran out of memory
// ("Out of memory", "Memory allocation failed"): any case of "memory".
bool saysOutOfMemory(const std::string& text);

// Runs step(state) where a longjmp to jump, the library's way out of a
// failure, comes back to: false when it came back so. Nothing in this frame
// has a destructor, so the jump skips nothing.
template <class State>
bool stepReturned(std::jmp_buf& jump, void (*step)(State&), State& state) noexcept {
    if (setjmp(jump) != 0) return false;
    step(state);
    return true;
}

// Runs one step of a library that leaves a failure by longjmp to jump, and
// throws failure's error (see LibraryFailure::raise) once the step has
// failed: when the library jumped back, or when a callback of ours threw
// while the library went on.
template <class State, class LibraryError>
void runLibraryStep(std::jmp_buf& jump, LibraryFailure& failure, const LibraryError& libraryError,
                    void (*step)(State&), State& state) {
    if (!stepReturned(jump, step, state) || failure.threw()) failure.raise(libraryError);
}
