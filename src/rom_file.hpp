// The ROM file, on whatever the platform offers (rom_file_posix.cpp, rom_file_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rom_fix.hpp"

namespace quorvel {

#ifdef _WIN32
using native_char = wchar_t;
#else
using native_char = char;
#endif

// An existing regular file, open for reading and writing; closed on destruction if still open.
class RomFile {
public:
    // Refuses anything that is not a regular file (after following symbolic links) without
    // opening it, and never creates or truncates.
    static bool open_existing(const native_char* path, RomFile& file) noexcept;

    RomFile() = default;
    RomFile(const RomFile&) = delete;
    RomFile& operator=(const RomFile&) = delete;
    ~RomFile();

    // The file's size when it was opened, at most max_image_size: a hint, never the image's size.
    [[nodiscard]] std::size_t expected_size() const noexcept {
        return size_at_open_ < max_image_size ? static_cast<std::size_t>(size_at_open_) : max_image_size;
    }
    // Reads the file from its start into the buffer; a file with more bytes than the buffer
    // holds is reported as too large.
    ReadResult read_image(std::span<unsigned char> buffer) noexcept;
    // Writes the bytes over the file at this offset; true when all of them were written.
    bool write_at(std::span<const unsigned char> bytes, std::size_t offset) noexcept;
    // True when the file was closed without error.
    bool close() noexcept;

private:
    // One call of the platform: bytes moved, 0 at the end of the file, negative on failure.
    std::ptrdiff_t read_some(std::span<unsigned char> into) noexcept;
    std::ptrdiff_t write_some_at(std::span<const unsigned char> from, std::size_t offset) noexcept;

    int descriptor_ = -1;
    std::uint64_t size_at_open_ = 0;  // wider than size_t on 32-bit systems
};

}  // namespace quorvel
