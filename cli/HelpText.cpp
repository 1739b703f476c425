// The texts of --help and --version.
#include "CommandLine.h"

#include <algorithm>
#include <utility>

namespace {

// A std::string rather than a bare literal, so that + can join it with the literals beside it. It
// is built during static initialization, so the functions here must not be called from another
// file's static initializers.
const std::string Program = "findedges";

} // namespace

// Ends without a line feed, unlike the other two texts: main() adds it when it prints this after
// the usage error.
std::string tryHelpText() {
    return "Try '" + Program + " --help' for more information.";
}

// VFE_VERSION has to expand to a string literal, because it is joined to the literals on both
// sides of it at compile time. The line feed is part of the text, since print() in main.cpp adds
// none.
std::string versionText() {
    return Program + " (Velmora FIND EDGES) " VFE_VERSION "\n";
}

// The list of formats comes from fileFormats() and the depth's limit and default from their
// constants, so these follow the code. The rest, such as the default quality of 90, is typed out
// and has to be changed by hand together with the options.
std::string helpText() {
    std::string formats;
    for (const FileFormat& f : fileFormats()) {
        std::string endings;
        for (const std::string_view ending : f.endings)
            endings += (endings.empty() ? "" : " ") + std::string(ending);
        std::string line = "  " + endings;
        // Pads to 14 characters so that the descriptions line up. The size plus one keeps at least
        // one space and means nothing is ever cut: endings of 9 characters make a line of 11,
        // padded to 14, while endings of 13 make 15, which grows to 16 and moves the description
        // two columns right.
        line.resize(std::max<std::size_t>(line.size() + 1, 14), ' ');
        line += std::string(f.description);
        const MetadataKinds& k = f.carries;
        std::string kept;
        // The first kind carried brings the lead "; keeps " and later ones a comma, so EXIF and
        // ICC alone give "; keeps EXIF, ICC profile", in the order listed here. The first pair
        // names its type because the bare braces after it give the compiler nothing to deduce the
        // element type from.
        for (const auto& [carried, name] : {std::pair{k.exif, "EXIF"},
                                            {k.xmp, "XMP"},
                                            {k.iptc, "IPTC"},
                                            {k.icc, "ICC profile"},
                                            {k.comment, "comment"},
                                            {k.texts, "texts"},
                                            {k.resolution, "resolution"}})
            if (carried) kept += (kept.empty() ? "; keeps " : ", ") + std::string(name);
        // The comparison includes the lead, so it matches only where resolution is the sole kind
        // kept; that stays on the same line. Otherwise the list moves to a line of its own,
        // indented by the same 14 columns, and substr(2) drops the "; " already accounted for. A
        // format that carries none of the kinds gets no addition.
        if (kept == "; keeps resolution")
            line += "; keeps the resolution";
        else if (!kept.empty())
            line += ";\n" + std::string(14, ' ') + kept.substr(2);
        formats += line + "\n";
    }
    // The raw strings break off where a computed value goes in. Each entry of formats ends with a
    // line feed, so the text after it starts on a fresh line, and the piece after the default
    // depth opens with the parenthesis that closes "(default". A closing parenthesis directly
    // before a double quote would end a raw string early, so the wording must avoid that pair.
    return R"(Usage: findedges [OPTION]... INPUT OUTPUT
  or:  findedges [OPTION]... --output-dir DIR INPUT...
  or:  findedges --info INPUT...
Find the edges of the colour regions of pictures as Velmora FIND EDGES does:
pixels on a colour boundary keep their colour, all others turn white.

An INPUT is read as the format its first bytes tell (BMP, JPEG, PNG, TIFF,
WebP), with a warning where its name's ending says another. A file whose
bytes tell none goes by its name: .png, .tif, .tiff or .webp (any letter
case) as that format, any other as the window program's "OPEN NEW PICTURE"
reads it: ".jpg", ".JPG", ".jpeg" or ".JPEG" anywhere in the path as JPEG,
".bmp" or ".BMP" as a bitmap, case-sensitive. INPUT "-" reads standard
input.

OUTPUT's name gives its format, whatever its letter case; OUTPUT "-" writes
standard output in the format --format gives, else in the input's own (the
format its name gives, or standard input's):
)" + formats +
           R"(An existing OUTPUT is replaced only once the new file is complete: a run
that fails or is stopped, or two runs at once, leave a whole file. REPLACING A
FILE in findedges(1) says how, and what the message about a backup of an
interrupted save means.

Options:
  --depth N         colour depth, 0 to )" +
           std::to_string(MaxDepth) + " (default " + std::to_string(edges::DefaultDepth) + R"()
  --no-edges        write the picture as read, without the edge pass
  --format FORMAT   bmp, jpeg, png, tiff or webp: the format of the outputs of
                    --output-dir, and of OUTPUT "-"; without it each keeps
                    its input's format
  --jpeg            the same as --format jpeg
  --quality N       JPEG quality, 1 to 100 (default 90); WebP quality, 100
                    or none for a lossless file
  --subsample WHEN  JPEG colour at half resolution (4:2:0): auto (the
                    default: from quality 90 up, full resolution, 4:4:4), on
                    (always: the window program's file), or off (never)
  --progressive     write a progressive JPEG
  --optimize        make the JPEG's Huffman tables for the picture (smaller)
  --strip           leave the input's metadata (EXIF, XMP, IPTC, ICC
                    profile, comment, texts, resolution) out of the output
  --autorotate      turn each picture upright by its EXIF orientation before
                    the pass, and write orientation 1
  --sync            write each output to the disk before it replaces the old
                    file
  --strict          take a warning about a damaged input (each kind is
                    printed once) for an error: write nothing for it
  --info            read only the header of each INPUT and print "source
                    WIDTHxHEIGHT BITS" for it (led by its name when there are
                    several); write nothing
  --verbose         print that line for INPUT once OUTPUT is written
  --output-dir DIR  batch mode: write DIR/NAME.EXT for each INPUT, several at
                    once; never over an input
  --jobs N          threads at work at once at most, shared out between the
                    pictures of a batch (default: one for each processor
                    findedges may run on)
  --files-from FILE batch mode: more INPUTs, one name a line, from FILE
                    ("-": standard input)
  -0, --null        the names in --files-from end with a NUL byte, not a
                    line feed
  -q, --quiet       batch mode: no progress bar and no summary line
                    (messages still show)
  -h, --help        show this help and exit
      --version     show the version and exit

Every message goes to standard error, one line each, starting with
"findedges: " (in batch mode followed by the input's name).

Exit status: 0 when the picture was written (batch mode: every one) or
--info printed every line, 1 when not, 2 for wrong usage.

The manual, man findedges, says it all in full.
)";
}
