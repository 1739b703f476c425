/*
 * Checks depth before background, so when both are out of range only the depth is reported; 0 and
 * 255 pass.
 */
#include "EdgesSettings.h"

#include "Error.h"

void checkSettings(const EdgesSettings& settings) {
    if (settings.depth < 0 || settings.depth > 255) throw Error::depthOutOfRange(settings.depth);
    if (settings.background != gint32(Background::White) &&
        settings.background != gint32(Background::Transparent))
        throw Error::backgroundOutOfRange(settings.background);
}
