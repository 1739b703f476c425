// libjpeg's fatal errors become a longjmp back into the running step and
// from there our Error; everything else the library says is dropped.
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
    std::longjmp(trap->jump, 1);
}

void dropMessage(j_common_ptr) {}

void countWarning(j_common_ptr cinfo, int level) {
    // Level -1 is a warning; keep the library's count, say nothing.
    if (level < 0) ++cinfo->err->num_warnings;
}

} // namespace

jpeg_error_mgr* installJpegErrorTrap(JpegErrorTrap& trap) {
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    manager->error_exit = jumpBack;
    manager->output_message = dropMessage;
    manager->emit_message = countWarning;
    return manager;
}

Error jpegFailure(const JpegErrorTrap& trap) {
    // libjpeg running out of memory is the same failure as ours doing so.
    const int code = trap.manager.msg_code;
    if (code == JERR_OUT_OF_MEMORY) return Error::outOfMemory();
    return Error::jpeg(code != 0 ? code : -1);
}
