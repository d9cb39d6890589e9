// The ROM file, on whatever the platform offers (rom_file_posix.cpp, rom_file_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image_file.hpp"

namespace quorvel {

#ifdef _WIN32
using native_char = wchar_t;
using native_file = void*;  // a HANDLE
#else
using native_char = char;
using native_file = int;  // a descriptor
#endif

// An existing regular file named by a path, open for reading and writing; closed on destruction
// if still open.
class RomFile final : public ImageFile {
public:
    explicit RomFile(const native_char* path) noexcept : path_(path) {}
    RomFile(const RomFile&) = delete;
    RomFile& operator=(const RomFile&) = delete;
    ~RomFile() override;

    // Refuses anything that is not a regular file (after following symbolic links) without
    // opening it, never creates or truncates, and refuses the file that standard output or
    // standard error writes to.
    OpenResult open() noexcept override;
    ReadResult read_image(std::span<unsigned char> buffer) noexcept override;
    bool write_back(std::span<const unsigned char> bytes, std::size_t offset) noexcept override;

    // The system's error code (errno; on Windows, GetLastError's) for the open or the write back
    // that failed, 0 when none did.
    [[nodiscard]] std::uint32_t system_error() const noexcept { return system_error_; }

    // The file's size when it was opened, at most max_image_size: a hint, never the image's size.
    [[nodiscard]] std::size_t expected_size() const noexcept {
        return size_at_open_ < max_image_size ? static_cast<std::size_t>(size_at_open_) : max_image_size;
    }

private:
    // One call of the platform: bytes moved, 0 at the end of the file, negative on failure.
    std::ptrdiff_t read_some(std::span<unsigned char> into) noexcept;
    std::ptrdiff_t write_some_at(std::span<const unsigned char> from, std::size_t offset) noexcept;
    // Asks the system to put the file's written data on the medium; true when it has.
    bool store() noexcept;
    bool close() noexcept;

    const native_char* path_;
    native_file file_{};
    bool is_open_ = false;
    std::uint64_t size_at_open_ = 0;  // wider than size_t on 32-bit systems
    std::uint32_t system_error_ = 0;
};

}  // namespace quorvel
