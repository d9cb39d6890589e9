#include "rom_file.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

bool RomFile::open_existing(const native_char* path, RomFile& file) noexcept {
    // Opening a device can act on it (a tape drive rewinds, a serial line waits for its
    // carrier): what is not a regular file is refused on what stat says, unopened.
    struct stat looked_at {};
    if (::stat(path, &looked_at) != 0 || !S_ISREG(looked_at.st_mode)) {
        return false;
    }
    // Should the name come to mean something else before the open, O_NONBLOCK keeps a FIFO or a
    // device from stalling it, and the check below refuses it; the flag is cleared again for
    // the regular file, where it means nothing anyway.
    const int descriptor = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat opened {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked_at.st_dev ||
        opened.st_ino != looked_at.st_ino || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return false;
    }
    file.descriptor_ = descriptor;
    file.size_at_open_ = static_cast<std::uint64_t>(opened.st_size);
    return true;
}

std::ptrdiff_t RomFile::read_some(std::span<unsigned char> into) noexcept {
    ssize_t got = 0;
    do {
        got = ::read(descriptor_, into.data(), into.size());
    } while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t RomFile::write_some_at(std::span<const unsigned char> from, std::size_t offset) noexcept {
    ssize_t put = 0;
    do {
        put = ::pwrite(descriptor_, from.data(), from.size(), static_cast<off_t>(offset));
    } while (put < 0 && errno == EINTR);
    return put;
}

bool RomFile::close() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0;
}

}  // namespace quorvel
