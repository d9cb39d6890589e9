#include "rom_fix.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "console_lines.hpp"

namespace quorvel {

namespace {

constexpr unsigned char ff = 0xFF;
constexpr std::size_t bytes_per_dot = 256;

static_assert(first_piece < longest_piece && longest_piece <= max_image_size);

// The pieces are read into this one block, which the program holds from its start: no memory is
// asked for during a run, so none can be refused. The first piece has one byte more, beyond the
// image's end.
std::array<unsigned char, longest_piece> piece_buffer;

// Up to 65,536 dots, printed from one fixed block rather than built in memory first.
void print_progress(Console& console, std::size_t cleared) {
    static constexpr std::array<char, 4096> dots = [] {
        std::array<char, 4096> block{};
        block.fill('.');
        return block;
    }();
    for (std::size_t left = (cleared + bytes_per_dot - 1) / bytes_per_dot; left > 0;) {
        const std::size_t now = std::min(left, dots.size());
        console.print({dots.data(), now});
        left -= now;
    }
    console.print("\n");
}

// The length of the image's trailing run of 0xFF, read from the file's end backwards only as far
// as the run goes and the one byte before it; none when the file does not hold the size it says
// it has: a piece shorter than asked, or a byte beyond the size.
std::optional<std::size_t> trailing_run_of(ImageFile& file, std::size_t image_size) {
    std::size_t run = 0;
    std::size_t end = image_size;
    std::size_t piece = first_piece;
    std::size_t beyond = 1;
    for (;;) {
        const std::size_t length = std::min(piece, end);
        const std::ptrdiff_t got = file.read_at(std::span{piece_buffer}.first(length + beyond), end - length);
        if (got < 0 || static_cast<std::size_t>(got) != length) {
            return std::nullopt;
        }
        const std::size_t ffs = trailing_ff_length(std::span{piece_buffer}.first(length));
        run += ffs;
        if (ffs < length || length == end) {
            return run;
        }
        end -= length;
        piece = std::min(piece * 2, longest_piece);
        beyond = 0;
    }
}

}  // namespace

std::size_t trailing_ff_length(std::span<const unsigned char> bytes) {
    // A run can be a whole piece long: step back over whole 64-byte blocks first, then find the
    // run's first byte one byte at a time.
    constexpr std::size_t word = sizeof(std::uint64_t);
    constexpr std::size_t block = 8 * word;
    constexpr std::uint64_t all_ff = ~std::uint64_t{0};
    std::size_t start = bytes.size();
    while (start >= block) {
        std::uint64_t combined = all_ff;
        for (std::size_t offset = start - block; offset < start; offset += word) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, bytes.data() + offset, word);
            combined &= chunk;
        }
        if (combined != all_ff) {
            break;
        }
        start -= block;
    }
    while (start > 0 && bytes[start - 1] == ff) {
        --start;
    }
    return bytes.size() - start;
}

std::int32_t whole_megabits(std::int32_t image_size) {
    constexpr std::int32_t bytes_per_megabit = 1024 * 1024 / 8;
    return image_size / bytes_per_megabit;
}

int fix_rom(ImageFile& file, Console& console, std::string_view shown_path) {
    switch (file.open()) {
        case OpenResult::failed:
            console.print(line_text(Line::cant_open, {shown_path}));
            return exit_failed;
        case OpenResult::is_own_output:
            return exit_failed;  // any line would be written into the image
        case OpenResult::opened:
            break;
    }
    console.print(line_text(Line::opened, {shown_path}));
    const std::optional<FileState> state = file.state();
    if (!state) {
        console.print(line_text(Line::cant_read, {shown_path}));
        return exit_failed;
    }
    // Refused before any of its bytes is read.
    if (state->size > max_image_size) {
        console.print(line_text(Line::too_large));
        return exit_failed;
    }
    const auto image_size = static_cast<std::size_t>(state->size);
    std::optional<std::size_t> run = trailing_run_of(file, image_size);
    // A file cut short, grown or written while its pieces were read may have moved its run: the
    // zeros would land where the run no longer is, or make the file long again. Nothing is written
    // unless it is as it was when its size was asked.
    if (run && *run > 0 && file.state() != state) {
        run.reset();
    }
    if (!run) {
        console.print(line_text(Line::cant_read, {shown_path}));
        return exit_failed;
    }
    const auto shown_size = static_cast<std::int32_t>(image_size);
    console.print(line_text(Line::size, {shown_size, whole_megabits(shown_size)}));
    if (image_size == 0) {
        console.print(line_text(Line::nothing_changed));
        return exit_ok;
    }
    print_progress(console, *run);
    if (*run == 0) {
        console.print(line_text(Line::nothing_changed));
        return exit_ok;
    }
    // Only the run is written: the bytes before it are already in the file, and writing them
    // again would fill a sparse file's holes and revert anything written meanwhile.
    if (!file.clear(image_size - *run, *run)) {
        console.print(line_text(Line::cant_write, {shown_path}));
        return exit_failed;
    }
    console.print(line_text(Line::removed, {static_cast<std::int32_t>(*run)}));
    return exit_ok;
}

}  // namespace quorvel
