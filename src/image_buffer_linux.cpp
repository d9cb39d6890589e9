#include <sys/mman.h>

#include <cstdint>

#include "image_buffer.hpp"
#include "image_file.hpp"

namespace quorvel {

namespace {

// Backing the buffer with 2 MiB pages turns thousands of page faults in the read into a few.
constexpr std::size_t huge_page = std::size_t{2} * 1024 * 1024;

}  // namespace

void ImageBufferDeleter::operator()(unsigned char* block) const noexcept { munmap(block, max_image_size); }

ImageBuffer allocate_image_buffer(std::size_t expected_size) noexcept {
    // One huge page more than the buffer, trimmed so that the buffer starts on a huge page.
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
    unsigned char* const block = base + skip;
    // Huge pages for the blocks the file is expected to fill, the block holding its end only
    // when the file fills at least half of it: at most 1 MiB beyond the image becomes resident.
    // Advice only: the buffer works the same with small pages, whatever the read delivers.
    const std::size_t advised = (expected_size + huge_page / 2) / huge_page * huge_page;
    if (advised > 0) {
        madvise(block, advised, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    // One call faults in the pages the read is expected to fill, where the read itself would
    // take a fault for each small page. Kernels before 5.14 refuse it, and then the read does.
    if (expected_size > 0) {
        madvise(block, expected_size, MADV_POPULATE_WRITE);
    }
#endif
    return ImageBuffer(block);
}

}  // namespace quorvel
