/*
 * Passes written bytes into memory or on to another sink. SinkCursor turns a movable position into
 * appends or positioned writes, BufferedSink gathers small appends into blocks, and MemorySink
 * grows one byte array. What the next sink throws passes through to the caller.
 */
#include "ByteSink.h"

#include "Error.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

void MemorySink::write(const void* data, std::size_t size) {
    if (size > std::size_t(std::numeric_limits<qsizetype>::max() - bytes_.size()))
        throw Error::outOfMemory();
    bytes_.append(static_cast<const char*>(data), qsizetype(size));
}

void MemorySink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // The offset is tested first, so that its cast to qsizetype in the second test cannot
    // overflow.
    if (offset > std::uint64_t(std::numeric_limits<qsizetype>::max()) ||
        size > std::size_t(std::numeric_limits<qsizetype>::max() - qsizetype(offset)))
        throw Error::outOfMemory();
    const qsizetype end = qsizetype(offset) + qsizetype(size);
    // Grows but never shrinks: 4 bytes at 20 into 10 held make 24, with 10 to 19 zero.
    if (bytes_.size() < end) bytes_.resize(end, '\0');
    std::memcpy(bytes_.data() + offset, data, size);
}

void SinkCursor::write(const void* data, std::size_t size) {
    writeAt(position_, data, size);
    position_ += size;
}

void SinkCursor::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset == end_)
        sink_->write(data, size);
    else
        sink_->writeAt(offset, data, size);
    end_ = std::max(end_, offset + size);
}

void BufferedSink::write(const void* data, std::size_t size) {
    // Flushing before the block would overflow keeps the order: 65,530 waiting and 10 more exceed
    // 65,536, so the 65,530 go first.
    if (waiting_.size() + qsizetype(size) > BlockBytes) flush();
    if (qsizetype(size) >= BlockBytes) {
        next_.write(data, size);
        return;
    }
    if (waiting_.capacity() < BlockBytes) waiting_.reserve(BlockBytes);
    waiting_.append(static_cast<const char*>(data), qsizetype(size));
}

void BufferedSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // The waiting bytes belong before this write, which may itself move the next sink's end.
    flush();
    next_.writeAt(offset, data, size);
}

void BufferedSink::flush() {
    if (waiting_.isEmpty()) return;
    // Whatever happens to the write, these bytes are handed on once.
    const QByteArray bytes = std::exchange(waiting_, QByteArray());
    next_.write(bytes.constData(), std::size_t(bytes.size()));
}
