// The part of quorvel that works on an image in memory: finding and clearing the
// trailing run of 0xFF bytes, and every line the tool prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The largest image the tool processes: 16 MiB, 128 megabits.
inline constexpr std::size_t max_image_size = std::size_t{16} * 1024 * 1024;

// Clears the run of 0xFF bytes that ends at the image's last byte to 0x00 and returns its
// length. Nothing before that run is changed, and nothing before the image's start is read.
std::int32_t clear_trailing_ff(std::span<unsigned char> image);

// Whole megabits in an image of this many bytes, rounded down.
std::int32_t whole_megabits(std::int32_t image_size);

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Console lines, each with its line ending.
inline constexpr std::string_view banner_line = "Quorvel v1 - remove all FFs at the end of a GBA rom file\n";
inline constexpr std::string_view out_of_memory_line = "Out of memory, nothing changed\n";
inline constexpr std::string_view too_large_line = "ROM larger than 128MBIT, nothing changed\n";
inline constexpr std::string_view nothing_changed_line = "Nothing changed, file is ok\n";

std::string cant_open_line(std::string_view path);
std::string opened_line(std::string_view path);
std::string cant_read_line(std::string_view path);
std::string size_line(std::int32_t image_size);
std::string removed_line(std::int32_t cleared);
std::string cant_write_line(std::string_view path);

struct ReadResult {
    enum class Kind { image, too_large, failed };
    Kind kind;
    std::size_t size;  // bytes read, for Kind::image
};

// What a fix needs of the place it runs in: the file, the image buffer and the console. The
// command line and the web page each have one.
class RomHost {
public:
    RomHost() = default;
    RomHost(const RomHost&) = delete;
    RomHost& operator=(const RomHost&) = delete;
    virtual ~RomHost() = default;

    // Opens the existing file for reading and writing, never creating it; false when it can't.
    virtual bool open() = 0;
    // A buffer of max_image_size bytes; empty when the memory cannot be had.
    virtual std::span<unsigned char> image_buffer() = 0;
    // Reads the file from its start into the buffer; a file with more bytes than the buffer
    // holds is too large.
    virtual ReadResult read_image(std::span<unsigned char> buffer) = 0;
    // Writes the bytes over the file at this offset and closes it; true when both succeeded.
    virtual bool write_and_close(std::span<const unsigned char> bytes, std::size_t offset) = 0;
    virtual void print(std::string_view text) = 0;
};

// One whole run on one file, shown by this name: every line in its order, and the file
// written only when the image ends in 0xFF, then only the cleared run. Returns the exit status.
int fix_rom(RomHost& host, std::string_view shown_path);

}  // namespace quorvel
