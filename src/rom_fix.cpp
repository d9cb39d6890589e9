#include "rom_fix.hpp"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

constexpr unsigned char ff = 0xFF;
constexpr std::int32_t bytes_per_dot = 256;

std::string line(std::string_view head, std::string_view value, std::string_view tail = "\n") {
    std::string text;
    text.reserve(head.size() + value.size() + tail.size());
    text.append(head).append(value).append(tail);
    return text;
}

}  // namespace

std::int32_t clear_trailing_ff(std::span<unsigned char> image) {
    // A run can be 16 MiB long: step back over whole 64-byte blocks first, then find the
    // run's first byte one byte at a time.
    constexpr std::size_t word = sizeof(std::uint64_t);
    constexpr std::size_t block = 8 * word;
    constexpr std::uint64_t all_ff = ~std::uint64_t{0};
    std::size_t start = image.size();
    while (start >= block) {
        std::uint64_t combined = all_ff;
        for (std::size_t offset = start - block; offset < start; offset += word) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, image.data() + offset, word);
            combined &= chunk;
        }
        if (combined != all_ff) {
            break;
        }
        start -= block;
    }
    while (start > 0 && image[start - 1] == ff) {
        --start;
    }
    const std::span<unsigned char> run = image.subspan(start);
    std::fill(run.begin(), run.end(), 0x00);
    return static_cast<std::int32_t>(run.size());
}

std::int32_t whole_megabits(std::int32_t image_size) {
    constexpr std::int32_t bytes_per_megabit = 1024 * 1024 / 8;
    return image_size / bytes_per_megabit;
}

std::string cant_open_line(std::string_view path) { return line("cant open file ", path); }

std::string opened_line(std::string_view path) { return line("Opened ", path, " for fixing...\n"); }

std::string cant_read_line(std::string_view path) { return line("cant read file ", path); }

std::string size_line(std::int32_t image_size) {
    return line("Opened ROM size = ", std::to_string(image_size),
                ", " + std::to_string(whole_megabits(image_size)) + "MBIT\n");
}

std::string progress_line(std::int32_t cleared) {
    const auto dots = static_cast<std::size_t>((cleared + bytes_per_dot - 1) / bytes_per_dot);
    std::string text(dots, '.');
    text += '\n';
    return text;
}

std::string removed_line(std::int32_t cleared) {
    return line("Removed ", std::to_string(cleared), " FFs from ROM\n");
}

std::string cant_write_line(std::string_view path) { return line("cant write file ", path); }

}  // namespace quorvel
