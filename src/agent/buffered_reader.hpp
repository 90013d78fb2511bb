#pragma once

// A reader with a buffer in front of a byte source, the shape every agent input takes: standard
// input, an HTTP connection and the relay's TCP stream. Line reads look into the buffer for the
// line end and leave the bytes after it for the next read.

#include "error/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fenwa::agent::protocol {

// Where a buffered reader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most `into.size()` bytes (at least one is asked for). Returns 0 only at the end
    // of input; a read cut short by a signal gives an error of kind Interrupted.
    virtual IoResult<std::size_t> read_some(std::span<std::uint8_t> into) = 0;
};

// A file descriptor that the caller keeps open: standard input, or a connected stream socket,
// whose orderly shutdown by the peer reads as the end of input.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    IoResult<std::size_t> read_some(std::span<std::uint8_t> into) override;

private:
    int fd_;
};

class BufferedReader {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 8 * 1024;

    // The source must outlive the reader.
    explicit BufferedReader(ByteSource& source, std::size_t capacity = DEFAULT_CAPACITY);

    // The unread bytes, refilled from the source once they are used up; empty at the end of
    // input. Interrupted reads are retried; any other read error is returned.
    IoResult<std::span<const std::uint8_t>> fill();
    // Marks the first `count` bytes of what fill() gave as read.
    void consume(std::size_t count);

private:
    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace fenwa::agent::protocol
