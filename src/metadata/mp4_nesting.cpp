// TagLib reads MP4 atoms recursively, one stack frame per nested container, without a limit:
// a small file of containers inside containers would overflow the scan thread's stack. The
// same walk is made here first, iteratively and reading headers only, to refuse such a file.

#include "metadata/file_bytes.hpp"
#include "metadata/tag_files.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace fenwa::metadata {

namespace {

// The atoms whose children TagLib reads; every other atom is skipped whole.
constexpr std::array<const char*, 11> CONTAINERS = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                    "minf", "moof", "traf", "trak", "stsd"};

bool is_container(const unsigned char* type) {
    for (const char* name : CONTAINERS)
        if (std::memcmp(type, name, 4) == 0)
            return true;
    return false;
}

bool printable_type(const unsigned char* type) {
    for (int i = 0; i < 4; ++i)
        if ((type[i] < ' ' || type[i] > '~') && type[i] != 0xA9)
            return false;
    return true;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

struct Container {
    std::uint64_t end; // its offset plus its length
};

} // namespace

bool mp4_nesting_within(const std::filesystem::path& path, std::size_t max_depth) {
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file || ::fseeko(file.get(), 0, SEEK_END) != 0)
        return true; // TagLib then fails to open it as well
    const off_t length = ::ftello(file.get());
    if (length < 0)
        return true;
    const auto file_end = static_cast<std::uint64_t>(length);

    // The file position as TagLib leaves it after each atom, and the containers whose children
    // are being read, innermost last.
    std::uint64_t pos = 0;
    std::vector<Container> open;
    for (;;) {
        if (open.empty() && add_saturating(pos, 8) > file_end)
            return true;

        // One atom at `pos`.
        const std::uint64_t offset = pos;
        bool ended = false; // TagLib gives the atom the length 0, which ends its parent's loop
        unsigned char head[8];
        std::uint64_t size = 0;
        if (!read_exact_at(file.get(), offset, head, sizeof head)) {
            ended = true;
            pos = file_end;
        } else {
            size = read_be(head, 4);
            pos = offset + 8;
            if (size == 0) {
                size = offset < file_end ? file_end - offset : 0;
            } else if (size == 1) {
                unsigned char large[8];
                if (!read_exact_at(file.get(), offset + 8, large, sizeof large) ||
                    read_be(large, 8) > static_cast<std::uint64_t>(LONG_MAX)) {
                    ended = true;
                    pos = file_end;
                } else {
                    size = read_be(large, 8);
                    pos = offset + 16;
                }
            }
            if (!ended && size < 8) {
                ended = true;
                pos = file_end;
            } else if (!ended && !printable_type(head + 4)) {
                ended = true;
                pos = offset;
            }
        }

        if (!ended && is_container(head + 4)) {
            if (std::memcmp(head + 4, "meta", 4) == 0)
                pos += 4;
            else if (std::memcmp(head + 4, "stsd", 4) == 0)
                pos += 8;
            open.push_back({add_saturating(offset, size)});
            if (open.size() > max_depth)
                return false;
        } else if (!ended) {
            pos = add_saturating(offset, size);
        }

        // Back out of every container whose children are all read.
        if (ended) {
            if (open.empty())
                return true;
            open.pop_back();
        }
        while (!open.empty() && pos >= open.back().end)
            open.pop_back();
    }
}

} // namespace fenwa::metadata
