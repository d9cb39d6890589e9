#include <cstdlib>

#include "image_buffer.hpp"
#include "image_file.hpp"

namespace quorvel {

void ImageBufferDeleter::operator()(unsigned char* block) const noexcept { std::free(block); }

ImageBuffer allocate_image_buffer(std::size_t /*expected_size*/) noexcept {
    return ImageBuffer(static_cast<unsigned char*>(std::malloc(max_image_size)));
}

}  // namespace quorvel
