// findedges: the window program's edge finding from the command line, for
// one picture or many. See findedges.1 for the whole story.
//
// This program needs no Qt, and so starts in a fraction of the time a Qt
// program takes (loading Qt Core costs more than a small picture's whole
// run). It does the commonest run itself: one complete 24-bit bitmap to a
// bitmap, asked for in the plainest words. Every other run, and any run of
// its own that fails, it hands whole to the command module, which reads the
// command line as --help describes it and says what goes wrong as the
// window program would: a failed run of its own has left nothing behind,
// so the module finds everything as it was.
#include "BitmapWay.h"
#include "Modules.h"
#include "Words.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct PlainRun {
    std::string input;
    std::string output;
    ConversionSettings settings;
    bool info = false;
};

// Text the command module reads as these same characters: it takes words
// as UTF-8, makes anything that is not into other characters and drops a
// byte order mark at the start.
bool readsAlike(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (c < 0x80)
            length = 1;
        else if ((c & 0xE0) == 0xC0)
            length = 2;
        else if ((c & 0xF0) == 0xE0)
            length = 3;
        else if ((c & 0xF8) == 0xF0)
            length = 4;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// The single form with only --depth N (or --depth=N), --no-edges, --sync
// and --info, and two operands that no option word could be taken for,
// the output not asking for JPEG. Nothing for anything else, which the
// command module sorts out, usage errors included.
std::optional<PlainRun> plainRun(int argc, char** argv) {
    PlainRun run;
    std::vector<std::string_view> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!readsAlike(word)) return std::nullopt;
        if (word.empty() || word.front() != '-') {
            operands.push_back(word);
        } else if (word == "--no-edges") {
            run.settings.findEdges = false;
        } else if (word == "--sync") {
            run.settings.sync = true;
        } else if (word == "--info") {
            run.info = true;
        } else if (word == "--depth") {
            if (i + 1 >= argc || !parseDepth(argv[++i], run.settings.depth)) return std::nullopt;
        } else if (word.starts_with("--depth=")) {
            if (!parseDepth(word.substr(8), run.settings.depth)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (operands.size() != 2 || outputNamesJpeg(operands[1])) return std::nullopt;
    run.input = operands[0];
    run.output = operands[1];
    return run;
}

// True when the run was done here and its output written.
bool doneHere(const PlainRun& run) {
    SourceInfo source;
    bool read = false;
    try {
        if (!convertPlainBitmap(run.input, run.output, run.settings, read,
                                [&source](const SourceInfo& info) { source = info; }))
            return false;
    } catch (...) {
        return false;
    }
    if (run.info) {
        std::printf("source %dx%d %d\n", source.width, source.height, source.bitsPerPixel);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<PlainRun> run = plainRun(argc, argv); run && doneHere(*run)) return 0;

    using Command = int(int, char**);
    std::string why;
    auto* command =
        reinterpret_cast<Command*>(moduleFunction("findedges-cli.so", "vfe_findedges_main", why));
    if (!command) {
        std::fprintf(stderr, "findedges: cannot load the command module (%s)\n", why.c_str());
        return 1;
    }
    return command(argc, argv);
}
