#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "rom_file.hpp"
#include "rom_fix.hpp"

namespace quorvel {

bool RomFile::open_existing(const native_char* path, RomFile& file) noexcept {
    // The C runtime keeps descriptors 0 to 2 for the standard streams even when the program was
    // started without their handles (they are then -2), so the image never takes their place.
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
    file.size_at_open_ = static_cast<std::uint64_t>(status.st_size);
    return true;
}

namespace {

// _read and _write take an unsigned count and return an int.
unsigned int chunk_size(std::size_t left) {
    constexpr std::size_t largest = std::numeric_limits<int>::max();
    return static_cast<unsigned int>(left < largest ? left : largest);
}

}  // namespace

std::ptrdiff_t RomFile::read_some(std::span<unsigned char> into) noexcept {
    return _read(descriptor_, into.data(), chunk_size(into.size()));
}

std::ptrdiff_t RomFile::write_some_at(std::span<const unsigned char> from, std::size_t offset) noexcept {
    if (_lseeki64(descriptor_, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return _write(descriptor_, from.data(), chunk_size(from.size()));
}

bool RomFile::close() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return _close(descriptor) == 0;
}

}  // namespace quorvel
