// What the core and the file code share: the largest image, and the file a fix works on. The
// command line's file is RomFile (rom_file.hpp); the web page's is the page's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel {

// The largest image the tool processes: 16 MiB, 128 megabits.
inline constexpr std::size_t max_image_size = std::size_t{16} * 1024 * 1024;

// What the system says of an open file: its size, and when its content last changed. A file
// written, cut short or grown since it was last asked has another state.
struct FileState {
    std::uint64_t size = 0;
    // The time of its last change, in the system's own units; 0 where the system keeps none.
    std::uint64_t modified = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
};

enum class OpenResult {
    opened,
    failed,
    // The file is where the program's own lines go (standard output or error): any line printed
    // would be written into the image.
    is_own_output,
};

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    virtual ~ImageFile() = default;

    // Opens the existing file for reading and writing, never creating it.
    virtual OpenResult open() = 0;
    // The open file's size and time of change as the system keeps them; none when it can't say.
    virtual std::optional<FileState> state() = 0;
    // Reads the bytes at this offset into the span, until it is full or the file ends: the number
    // read, fewer than asked only at the file's end; negative when reading failed.
    virtual std::ptrdiff_t read_at(std::span<unsigned char> into, std::uint64_t offset) = 0;
    // Writes this many 0x00 bytes over the file at this offset, has them stored on the medium and
    // closes the file; true when all of that succeeded.
    virtual bool clear(std::uint64_t offset, std::size_t length) = 0;
};

}  // namespace quorvel
