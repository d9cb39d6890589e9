#include "rom_file.hpp"

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// The zeros a run is cleared with, a block at a time: whatever the run's length, no more memory.
constexpr std::size_t zero_block_size = std::size_t{64} * 1024;
const std::array<unsigned char, zero_block_size> zero_block{};

}  // namespace

RomFile::~RomFile() {
    if (is_open_) {
        (void)close();
    }
}

std::ptrdiff_t RomFile::read_at(std::span<unsigned char> into, std::uint64_t offset) noexcept {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const std::ptrdiff_t got = read_some_at(into.subspan(filled), offset + filled);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(filled);
}

bool RomFile::clear(std::uint64_t offset, std::size_t length) noexcept {
    for (std::size_t written = 0; written < length;) {
        const std::size_t now = std::min(length - written, zero_block.size());
        const std::ptrdiff_t put = write_some_at(std::span{zero_block}.first(now), offset + written);
        if (put <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    // Until the system has put the run on the medium, a full disk, a failing device or a pulled
    // card can still lose it: the fix is not done before that.
    return store() && close();
}

}  // namespace quorvel
