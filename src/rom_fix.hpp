// The part of quorvel that finds and clears the trailing run of 0xFF bytes, reading the image
// from its end, and the run itself, which asks the file and the console for what it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "image_file.hpp"

namespace quorvel {

// The length of the run of 0xFF bytes that ends at the bytes' last one. Nothing before the
// bytes' start is read.
std::size_t trailing_ff_length(std::span<const unsigned char> bytes);

// Whole megabits in an image of this many bytes, rounded down.
std::int32_t whole_megabits(std::int32_t image_size);

// The image is read backwards from its end in pieces, the first this long and each next one twice
// the one before, up to the longest: a short run costs one read, a 16 MiB run a handful, and no
// more than the longest piece is read before the run's start.
inline constexpr std::size_t first_piece = std::size_t{64} * 1024;
inline constexpr std::size_t longest_piece = std::size_t{1024} * 1024;

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Where a fix's lines go. The command line and the web page each have one.
class Console {
public:
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    virtual ~Console() = default;

    virtual void print(std::string_view text) = 0;
};

// One whole run on one file, shown by this name: every line in its order, and the file written
// only when the image ends in 0xFF, then only the cleared run. Returns the exit status.
int fix_rom(ImageFile& file, Console& console, std::string_view shown_path);

}  // namespace quorvel
