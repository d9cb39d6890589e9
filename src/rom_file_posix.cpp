#include "rom_file.hpp"
#include "rom_fix.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

#ifdef MADV_HUGEPAGE
// Backing the buffer with 2 MiB pages turns thousands of page faults in the read into a few.
constexpr std::size_t huge_page = std::size_t{2} * 1024 * 1024;

unsigned char* map_huge_page_buffer(std::size_t expected) noexcept {
    const std::size_t length = max_image_size + huge_page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    auto* base = static_cast<unsigned char*>(mapping);
    const std::size_t skip = (huge_page - reinterpret_cast<std::uintptr_t>(base) % huge_page) % huge_page;
    if (skip > 0) {
        munmap(base, skip);
    }
    munmap(base + skip + max_image_size, huge_page - skip);
    // Huge pages for the blocks the file is expected to fill, the block holding its end only
    // when the file fills at least half of it: at most 1 MiB beyond the image becomes resident.
    // Advice only: the buffer works the same with small pages, whatever the read delivers.
    const std::size_t advised = (expected + huge_page / 2) / huge_page * huge_page;
    if (advised > 0) {
        madvise(base + skip, advised, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    // One call faults in the pages the read is expected to fill, where the read itself would
    // take a fault for each small page. Kernels before 5.14 refuse it, and then the read does.
    if (expected > 0) {
        madvise(base + skip, expected, MADV_POPULATE_WRITE);
    }
#endif
    return base + skip;
}
#endif

}  // namespace

void ImageBufferDeleter::operator()(unsigned char* block) const noexcept {
#ifdef MADV_HUGEPAGE
    munmap(block, max_image_size);
#else
    std::free(block);
#endif
}

ImageBuffer allocate_image_buffer(std::size_t expected_size) noexcept {
#ifdef MADV_HUGEPAGE
    return ImageBuffer(map_huge_page_buffer(expected_size));
#else
    (void)expected_size;
    return ImageBuffer(static_cast<unsigned char*>(std::malloc(max_image_size)));
#endif
}

bool RomFile::open_existing(const native_char* path, RomFile& file) noexcept {
    // O_NONBLOCK keeps a FIFO or a device from stalling the open; it is cleared again for a
    // regular file, where it means nothing anyway.
    const int descriptor = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return false;
    }
    file.descriptor_ = descriptor;
    file.size_at_open_ = static_cast<std::uint64_t>(status.st_size);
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
