// What the core and the file code share: the largest image, and the file a fix works on. The
// command line's file is RomFile (rom_file.hpp); the web page's is the page's own.
#pragma once

#include <cstddef>
#include <span>

namespace quorvel {

// The largest image the tool processes: 16 MiB, 128 megabits.
inline constexpr std::size_t max_image_size = std::size_t{16} * 1024 * 1024;

enum class OpenResult {
    opened,
    failed,
    // The file is where the program's own lines go (standard output or error): any line printed
    // would be written into the image.
    is_own_output,
};

struct ReadResult {
    enum class Kind { image, too_large, failed };
    Kind kind;
    std::size_t size;  // bytes read, for Kind::image
};

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    virtual ~ImageFile() = default;

    // Opens the existing file for reading and writing, never creating it.
    virtual OpenResult open() = 0;
    // Reads the file from its start into the buffer; a file with more bytes than the buffer
    // holds is too large.
    virtual ReadResult read_image(std::span<unsigned char> buffer) = 0;
    // Writes the bytes over the file at this offset, has them stored on the medium and closes
    // the file; true when all of that succeeded.
    virtual bool write_back(std::span<const unsigned char> bytes, std::size_t offset) = 0;
};

}  // namespace quorvel
