// The image buffer: one block of max_image_size bytes, from whatever memory the platform offers
// best (image_buffer_linux.cpp, image_buffer_portable.cpp; CMake picks one).
#pragma once

#include <cstddef>
#include <memory>

namespace quorvel {

struct ImageBufferDeleter {
    void operator()(unsigned char* block) const noexcept;
};
using ImageBuffer = std::unique_ptr<unsigned char[], ImageBufferDeleter>;

// The expected size (the file's size when it was opened) only tunes how the memory is backed;
// the image is whatever the read delivers, and every byte of the block may be used. Empty when
// the memory cannot be had.
ImageBuffer allocate_image_buffer(std::size_t expected_size) noexcept;

}  // namespace quorvel
