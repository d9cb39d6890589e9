#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>

#include "rom_file.hpp"
#include "rom_fix.hpp"

namespace quorvel {

void ImageBufferDeleter::operator()(unsigned char* block) const noexcept { std::free(block); }

ImageBuffer allocate_image_buffer(std::size_t /*expected_size*/) noexcept {
    return ImageBuffer(static_cast<unsigned char*>(std::malloc(max_image_size)));
}

bool RomFile::open_existing(const native_char* path, RomFile& file) noexcept {
    const int descriptor = _wopen(path, _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        return false;
    }
    struct _stat64 status {};
    if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(descriptor);
        return false;
    }
    file.descriptor_ = descriptor;
    file.expected_size_ = static_cast<std::size_t>(status.st_size);
    return true;
}

RomFile::~RomFile() {
    if (descriptor_ >= 0) {
        _close(descriptor_);
    }
}

namespace {

// _read and _write take an unsigned count and return an int.
unsigned int chunk_size(std::size_t left) {
    constexpr std::size_t largest = std::numeric_limits<int>::max();
    return static_cast<unsigned int>(left < largest ? left : largest);
}

}  // namespace

ReadResult RomFile::read_image(std::span<unsigned char> buffer) noexcept {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const int got = _read(descriptor_, buffer.data() + filled, chunk_size(buffer.size() - filled));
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
    const int got = _read(descriptor_, &beyond, 1);
    if (got < 0) {
        return {ReadResult::Kind::failed, 0};
    }
    return {got == 0 ? ReadResult::Kind::image : ReadResult::Kind::too_large, filled};
}

bool RomFile::write_from_start(std::span<const unsigned char> image) noexcept {
    if (_lseeki64(descriptor_, 0, SEEK_SET) != 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < image.size()) {
        const int put = _write(descriptor_, image.data() + written, chunk_size(image.size() - written));
        if (put <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

bool RomFile::close() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return _close(descriptor) == 0;
}

}  // namespace quorvel
