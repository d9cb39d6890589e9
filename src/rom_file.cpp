#include "rom_file.hpp"

namespace quorvel {

RomFile::~RomFile() {
    if (is_open_) {
        (void)close();
    }
}

ReadResult RomFile::read_image(std::span<unsigned char> buffer) noexcept {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::ptrdiff_t got = read_some(buffer.subspan(filled));
        if (got < 0) {
            return {ReadResult::Kind::failed, 0};
        }
        if (got == 0) {
            return {ReadResult::Kind::image, filled};
        }
        filled += static_cast<std::size_t>(got);
    }
    // A full buffer: one more byte tells whether the file goes on.
    unsigned char beyond = 0;
    const std::ptrdiff_t got = read_some({&beyond, 1});
    if (got < 0) {
        return {ReadResult::Kind::failed, 0};
    }
    return {got == 0 ? ReadResult::Kind::image : ReadResult::Kind::too_large, filled};
}

bool RomFile::write_back(std::span<const unsigned char> bytes, std::size_t offset) noexcept {
    for (std::size_t written = 0; written < bytes.size();) {
        const std::ptrdiff_t put = write_some_at(bytes.subspan(written), offset + written);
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
