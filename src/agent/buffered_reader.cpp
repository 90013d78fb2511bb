/*
 * FdSource maps read(2) to a byte count, or to an IoError built from errno. BufferedReader keeps
 * the unread window [begin_, end_) of its buffer: fill() goes to the source only once consume()
 * has emptied that window, and a zero-byte read leaves the window empty to mark the end of input.
 */
#include "agent/buffered_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace fenwa::agent::protocol {

IoResult<std::size_t> FdSource::read_some(std::span<std::uint8_t> into) {
    ssize_t n = ::read(fd_, into.data(), into.size());
    if (n < 0)
        return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::size_t>(n);
}

BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source), buffer_(std::max<std::size_t>(capacity, 1)) {}

IoResult<std::span<const std::uint8_t>> BufferedReader::fill() {
    while (begin_ == end_) {
        auto n = source_.read_some(buffer_);
        if (!n) {
            if (n.error().kind == IoError::Kind::Interrupted)
                continue;
            return std::unexpected(n.error());
        }
        begin_ = 0;
        end_ = std::min(*n, buffer_.size());
        if (end_ == 0)
            break;
    }
    return std::span<const std::uint8_t>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedReader::consume(std::size_t count) {
    begin_ += std::min(count, end_ - begin_);
}

} // namespace fenwa::agent::protocol
