// Byte sinks for the writer and save tests: one that fails the way a full
// disk does, one that counts what it is given.
#pragma once

#include "ByteSink.h"
#include "Error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Passes the first `limit` bytes on, then fails the way a full disk does.
class RefusingSink : public ByteSink {
public:
    RefusingSink(ByteSink& next, std::size_t limit) : next_(next), left_(limit) {}
    void write(const void* data, std::size_t size) override {
        const std::size_t taken = std::min(size, left_);
        if (taken > 0) next_.write(data, taken);
        left_ -= taken;
        if (taken < size) throw Error::streamWrite();
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const std::size_t taken = std::min(size, left_);
        if (taken > 0) next_.writeAt(offset, data, taken);
        left_ -= taken;
        if (taken < size) throw Error::streamWrite();
    }

private:
    ByteSink& next_;
    std::size_t left_;
};

// Counts the calls it gets, for "writes nothing at all".
class CountingSink : public ByteSink {
public:
    void write(const void*, std::size_t size) override {
        ++calls;
        bytes += size;
    }
    void writeAt(std::uint64_t, const void*, std::size_t size) override {
        ++calls;
        bytes += size;
    }
    int calls = 0;
    std::size_t bytes = 0;
};
