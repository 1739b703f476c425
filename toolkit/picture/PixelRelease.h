// Pixel memory given back on a thread of its own.
//
// Giving a large picture's memory back to the system costs a few
// milliseconds per 100 MB of small pages (a 24-megapixel picture 9 ms, a
// 100-megapixel one 40 ms). Where a new picture replaces an old one, the
// window must not wait for that before it paints the new one: the old
// pixels are handed to a thread that frees them. Whatever takes or counts memory afterwards waits
// for those frees first, so the process never holds more at once than it
// would had they been freed in place; and so does fork(), so that a child
// holds no picture its parent let go (and is forked from no thread of
// ours).
//
// Only pixels never turned into a QPixmap go this way (a pixmap's cache is
// the GUI thread's; the program's pictures are drawn from their QImage),
// and only those a QImage made itself, never one over a buffer it was
// given: their pages are given back before the QImage frees them.
#pragma once

#include <QImage>

// Frees image's pixels on the release thread where image holds them alone
// and they are large enough to be worth it; else drops image here.
void releasePixels(QImage&& image) noexcept;

// Returns once every release handed over so far is done.
void waitForPixelReleases();
