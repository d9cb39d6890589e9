// The part of quorvel that works on an image in memory: finding and clearing the trailing run of
// 0xFF bytes, and the run itself, which asks the file and a small host for what it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image_file.hpp"

namespace quorvel {

// Clears the run of 0xFF bytes that ends at the image's last byte to 0x00 and returns its
// length. Nothing before that run is changed, and nothing before the image's start is read.
std::int32_t clear_trailing_ff(std::span<unsigned char> image);

// Whole megabits in an image of this many bytes, rounded down.
std::int32_t whole_megabits(std::int32_t image_size);

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// What a fix needs beside the file: the image buffer and the console. The command line and the
// web page each have one.
class RomHost {
public:
    RomHost() = default;
    RomHost(const RomHost&) = delete;
    RomHost& operator=(const RomHost&) = delete;
    virtual ~RomHost() = default;

    // A buffer of max_image_size bytes, asked for once the file is open; empty when the memory
    // cannot be had.
    virtual std::span<unsigned char> image_buffer() = 0;
    virtual void print(std::string_view text) = 0;
};

// One whole run on one file, shown by this name: every line in its order, and the file written
// only when the image ends in 0xFF, then only the cleared run. Returns the exit status.
int fix_rom(ImageFile& file, RomHost& host, std::string_view shown_path);

}  // namespace quorvel
