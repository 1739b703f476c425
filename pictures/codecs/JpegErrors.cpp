// libjpeg's fatal errors become a longjmp back into the running step and
// from there our Error; its warnings are kept for the reader to hand on,
// its trace messages dropped.
#include "JpegErrors.h"

#include "Error.h"

#include <jerror.h>
#include <type_traits>

static_assert(std::is_standard_layout_v<JpegErrorTrap>,
              "error_exit finds the trap through cinfo->err");

namespace {

[[noreturn]] void jumpBack(j_common_ptr cinfo) {
    // manager is the first member of the trap, so the pointers coincide.
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    // Formatted into the trap's own buffer: nothing from the heap.
    (*cinfo->err->format_message)(cinfo, trap->text);
    std::longjmp(trap->jump, 1);
}

void dropMessage(j_common_ptr) {}

void keepWarning(j_common_ptr cinfo, int level) {
    // Level -1 is a warning; the others are traces.
    if (level >= 0) return;
    ++cinfo->err->num_warnings;
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    if (!trap->warnings) return;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    trap->warnings->keepWarning(cinfo->err->msg_code, text);
}

} // namespace

jpeg_error_mgr* installJpegErrorTrap(JpegErrorTrap& trap) {
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    manager->error_exit = jumpBack;
    manager->output_message = dropMessage;
    manager->emit_message = keepWarning;
    return manager;
}

Error jpegFailure(const JpegErrorTrap& trap) {
    // libjpeg running out of memory is the same failure as ours doing so.
    const int code = trap.manager.msg_code;
    if (code == JERR_OUT_OF_MEMORY) return Error::outOfMemory();
    return Error::jpeg(code != 0 ? code : -1, code != 0 ? trap.text : "");
}

std::optional<Error> jpegWarningOf(const LibraryFailure& kept, int code, const std::string& text) {
    switch (code) {
    case JWRN_JPEG_EOF:
        return Error::fileEndsEarly();
    case JWRN_HIT_MARKER:
        // The end marker put in place of the missing bytes.
        if (kept.warnedOf(JWRN_JPEG_EOF)) return std::nullopt;
        return Error::pictureDataDamaged();
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        return Error::pictureDataDamaged();
    default:
        return Error::jpegWarning(text);
    }
}
