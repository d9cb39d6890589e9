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
// One dot for each started block of 256 cleared bytes, then the line's end.
std::string progress_line(std::int32_t cleared);
std::string removed_line(std::int32_t cleared);
std::string cant_write_line(std::string_view path);

}  // namespace quorvel
