// One picture from file to file, as the window program does it in three
// clicks: the open (both branches, their messages), the edge pass, the
// save; in one stream of rows, from the reader through the pass into the
// writer, so that no whole picture is held on either side. Shared by the
// single run and each input of a batch.
#pragma once

#include "AtomicFileWrite.h"
#include "EdgePass.h"
#include "PictureFiles.h"
#include "Rows.h"

#include <functional>
#include <optional>
#include <string>

// "-" as INPUT or OUTPUT: standard input or output.
inline constexpr const char* StandardStream = "-";

struct Conversion {
    // Paths as the system's bytes; "-" for standard input or output.
    std::string input;
    // Empty: nothing is written, and only the picture's header is read
    // (for --info alone).
    std::string output;
    // None: the input's own (inputFormatOf(), or what standard input's
    // first bytes tell).
    std::optional<FormatId> format;
    WriteSettings writeSettings;
    // The input's metadata goes with the output (see PictureMetadata).
    bool keepMetadata = true;
    // The picture is turned upright by its EXIF orientation before the
    // pass, and the output's orientation is 1 (UprightRows).
    bool autorotate = false;
    int depth = edges::DefaultDepth;
    bool findEdges = true;
    FileSync sync = FileSync::BySystem;
    // A warning of the reader's (RowSink::warn) fails the conversion, and
    // nothing is written.
    bool strict = false;
    // Threads the conversion may keep busy: from 2 on, the reader, the
    // pass and the writer work side by side, and the pass takes what the
    // three leave for its strips.
    int threads = 1;
};

struct ConversionOutcome {
    bool written = false;
    // The reader warned, each kind reported once.
    bool warned = false;
    // The picture as read, when a branch read the whole of it (its header,
    // when there is no output).
    std::optional<RowFormat> read;
};

// The format a file of this name is taken for, for an output that keeps
// its input's format: the format its ending names, in any letter case, else
// JPEG or BMP as the open's rules find them in the path (JPEG first, as the
// open tries it first); BMP when the name names none. convertPicture()
// writes a name that names none in the format its first bytes tell.
FormatId inputFormatOf(const std::string& input);

// The text with every control character shown as an escape ("\r",
// "\x1b"), so that a name or a library's words cannot move the cursor or
// break the line they are printed on. Other bytes stay as they are.
std::string printable(const std::string& text);

// Gets each message, one line, without the program's name in front.
using MessageSink = std::function<void(const std::string&)>;

// Never throws: every failure becomes a message, and so do each kind of
// warning the reader gives (once a picture) and a backup of an interrupted
// save found beside the input or the output. A picture the reader warned
// about is still written, as much of it as could be read, unless the
// conversion is strict. An output that
// already exists is replaced only once the new file is complete; standard
// output gets the file only once it is whole. A picture without pixels is
// not written ("nothing to write: the picture is empty"). An input whose
// name ends in a format's ending that the name decides (PNG, TIFF) is read
// as that format; other names go through the open's rules; "-" is told by
// its first bytes.
// Warnings go to warn where it is given, to report otherwise.
ConversionOutcome convertPicture(const Conversion& conversion, const MessageSink& report,
                                 const MessageSink& warn = {});
