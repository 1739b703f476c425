// libjpeg's fatal errors become a longjmp back into runJpegStep and from
// there our Error; everything else the library says is dropped.
#include "JpegErrors.h"

#include "Error.h"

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

int runJpegStep(JpegErrorTrap& trap, JpegStep step, void* context) noexcept {
    // Nothing in this frame has a destructor, so the jump skips nothing.
    if (setjmp(trap.jump) != 0) {
        const int code = trap.manager.msg_code;
        return code != 0 ? code : -1;
    }
    step(context);
    return 0;
}

void runJpegStepOrThrow(JpegErrorTrap& trap, JpegStep step, void* context) {
    if (const int code = runJpegStep(trap, step, context)) throw Error::jpeg(code);
}
