#include "rom_fix.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "console_lines.hpp"

namespace quorvel {

namespace {

constexpr unsigned char ff = 0xFF;
constexpr std::int32_t bytes_per_dot = 256;

std::size_t dot_count(std::int32_t cleared) {
    return static_cast<std::size_t>((cleared + bytes_per_dot - 1) / bytes_per_dot);
}

// Up to 65,536 dots, printed from one fixed block rather than built in memory first.
void print_progress(RomHost& host, std::int32_t cleared) {
    static constexpr std::array<char, 4096> dots = [] {
        std::array<char, 4096> block{};
        block.fill('.');
        return block;
    }();
    for (std::size_t left = dot_count(cleared); left > 0;) {
        const std::size_t now = left < dots.size() ? left : dots.size();
        host.print({dots.data(), now});
        left -= now;
    }
    host.print("\n");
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

int fix_rom(ImageFile& file, RomHost& host, std::string_view shown_path) {
    switch (file.open()) {
        case OpenResult::failed:
            host.print(line_text(Line::cant_open, {shown_path}));
            return exit_failed;
        case OpenResult::is_own_output:
            return exit_failed;  // any line would be written into the image
        case OpenResult::opened:
            break;
    }
    const std::span<unsigned char> buffer = host.image_buffer();
    host.print(line_text(Line::opened, {shown_path}));
    if (buffer.size() < max_image_size) {
        host.print(line_text(Line::out_of_memory));
        return exit_failed;
    }
    const ReadResult read = file.read_image(buffer.first(max_image_size));
    if (read.kind == ReadResult::Kind::failed) {
        host.print(line_text(Line::cant_read, {shown_path}));
        return exit_failed;
    }
    if (read.kind == ReadResult::Kind::too_large) {
        host.print(line_text(Line::too_large));
        return exit_failed;
    }
    const std::span<unsigned char> image = buffer.first(read.size);
    const auto image_size = static_cast<std::int32_t>(image.size());
    host.print(line_text(Line::size, {image_size, whole_megabits(image_size)}));
    if (image.empty()) {
        host.print(line_text(Line::nothing_changed));
        return exit_ok;
    }
    const std::int32_t cleared = clear_trailing_ff(image);
    print_progress(host, cleared);
    if (cleared == 0) {
        host.print(line_text(Line::nothing_changed));
        return exit_ok;
    }
    // Only the cleared run goes back: the bytes before it are already in the file, and writing
    // them again would fill a sparse file's holes and revert anything written meanwhile.
    const std::size_t run_start = image.size() - static_cast<std::size_t>(cleared);
    if (!file.write_back(image.subspan(run_start), run_start)) {
        host.print(line_text(Line::cant_write, {shown_path}));
        return exit_failed;
    }
    host.print(line_text(Line::removed, {cleared}));
    return exit_ok;
}

}  // namespace quorvel
