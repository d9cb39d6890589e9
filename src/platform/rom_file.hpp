// The ROM file, on whatever the platform offers (rom_file_posix.cpp, rom_file_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/file_types.hpp"

namespace quorvel {

#ifdef _WIN32
using native_char = wchar_t;
using native_file = void*;  // a HANDLE
#else
using native_char = char;
using native_file = int;  // a descriptor
#endif

#ifdef _WIN32
// Which file a path leads to, as the system tells files apart: the serial number of its volume and
// its index there. Two paths lead to the same file when these are the same, whatever the letters
// of their names (a folder of NTFS, a Samba share or Wine can hold a.gba and A.gba, two files).
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    // Some order, so that identities can be kept in a set.
    friend bool operator<(const FileIdentity& one, const FileIdentity& other) {
        return one.volume != other.volume ? one.volume < other.volume : one.index < other.index;
    }
};

// The identity of the file a path leads to (links followed), asked as the file is looked at before
// it is opened, through a handle that may only read its attributes; none for what is not a file,
// or not there. A device is not opened.
std::optional<FileIdentity> identity_of(const wchar_t* path) noexcept;
#endif

// An existing regular file named by a path, open for reading and writing; closed on destruction
// if still open.
class RomFile {
public:
    explicit RomFile(const native_char* path) noexcept : path_(path) {}
    RomFile(const RomFile&) = delete;
    RomFile& operator=(const RomFile&) = delete;
    ~RomFile();

    // Refuses anything that is not a regular file (after following symbolic links) without
    // opening it, never creates or truncates, and refuses the file that standard output or
    // standard error writes to.
    OpenResult open() noexcept;
    // The open file's size and time of change as the system keeps them; none when it can't say.
    std::optional<FileState> state() noexcept;
    // Reads the bytes at this offset into the span, until it is full or the file ends: the number
    // read, fewer than asked only at the file's end; negative when reading failed.
    std::ptrdiff_t read_at(std::span<unsigned char> into, std::uint64_t offset) noexcept;
    // Writes this many 0x00 bytes over the file at this offset, has them stored on the medium and
    // closes the file; true when all of that succeeded.
    bool clear(std::uint64_t offset, std::size_t length) noexcept;

    // The system's error code (errno; on Windows, GetLastError's) for the open or the clearing
    // write that failed, 0 when none did.
    [[nodiscard]] std::uint32_t system_error() const noexcept { return system_error_; }

private:
    // One call of the platform each: bytes moved, 0 at the end of the file, negative on failure.
    std::ptrdiff_t read_some_at(std::span<unsigned char> into, std::uint64_t offset) noexcept;
    std::ptrdiff_t write_some_at(std::span<const unsigned char> from, std::uint64_t offset) noexcept;
    // Asks the system to put the file's written data on the medium; true when it has.
    bool store() noexcept;
    bool close() noexcept;

    const native_char* path_;
    native_file file_{};
    bool is_open_ = false;
    std::uint32_t system_error_ = 0;
};

}  // namespace quorvel
