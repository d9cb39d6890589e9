#include "rom_fix.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console_lines.hpp"

namespace quorvel {

namespace {

constexpr unsigned char ff = 0xFF;
constexpr std::size_t bytes_per_dot = 256;

static_assert(first_piece < longest_piece && longest_piece <= max_image_size);
static_assert(first_piece + 1 <= largest_read);

// One dot for each started block of 256 cleared bytes, and the line's end.
std::string dots_for(std::size_t cleared) {
    std::string dots((cleared + bytes_per_dot - 1) / bytes_per_dot, '.');
    dots += '\n';
    return dots;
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

int exit_status(Outcome outcome) {
    switch (outcome) {
        case Outcome::banner:
            return exit_usage;
        case Outcome::removed:
        case Outcome::nothing_changed:
            return exit_ok;
        case Outcome::cant_open:
        case Outcome::own_output:
        case Outcome::cant_read:
        case Outcome::too_large:
        case Outcome::cant_write:
        case Outcome::out_of_turn:
            break;
    }
    return exit_failed;
}

std::string last_line(const RunResult& result, std::string_view shown_path) {
    switch (result.outcome) {
        case Outcome::banner:
            return line_text(Line::banner);
        case Outcome::cant_open:
            return line_text(Line::cant_open, {shown_path});
        case Outcome::own_output:  // any line would be written into the image
        case Outcome::out_of_turn:
            return {};
        case Outcome::cant_read:
            return line_text(Line::cant_read, {shown_path});
        case Outcome::too_large:
            return line_text(Line::too_large);
        case Outcome::cant_write:
            return line_text(Line::cant_write, {shown_path});
        case Outcome::removed:
            return line_text(Line::removed, {static_cast<std::int32_t>(result.cleared->length)});
        case Outcome::nothing_changed:
            break;
    }
    return line_text(Line::nothing_changed);
}

FixRun::FixRun(std::optional<std::string_view> shown_path) {
    if (shown_path) {
        shown_path_.emplace(*shown_path);
    }
}

Step FixRun::ask(Request request) { return Step{std::exchange(print_, {}), request}; }

Step FixRun::end(Outcome outcome) {
    phase_ = Phase::ended;
    result_.outcome = outcome;
    print_ += last_line(result_, shown_path_.value_or(std::string{}));
    return ask(End{});
}

Step FixRun::out_of_turn() {
    // Once ended, a run keeps how it ended.
    return phase_ == Phase::ended ? ask(End{}) : end(Outcome::out_of_turn);
}

Step FixRun::ask_to_read() {
    const auto run = static_cast<std::size_t>(state_.size - known_from_);
    const auto known = static_cast<std::size_t>(known_from_);
    if (run == 0) {
        // The first piece, and the byte beyond the end; nothing more until it was all 0xFF.
        const std::size_t length = std::min(first_piece, known);
        asked_ = {{known_from_ - length, length + 1}, known_from_ - length};
        return ask(asked_);
    }
    const std::size_t length = std::min(std::clamp(run, first_piece, longest_piece), known);
    asked_.range = {known_from_ - length, length};
    // Should the run end just below what is read, all that was read but the run is the byte beyond
    // the end and at most a quarter of the run and the longest piece more.
    const std::uint64_t may_read = run + run / 4 + longest_piece - 1;
    asked_.read_from = state_.size > may_read ? std::min(state_.size - may_read, asked_.range.offset) : 0;
    return ask(asked_);
}

Step FixRun::start() {
    if (phase_ != Phase::not_started) {
        return out_of_turn();
    }
    if (!shown_path_) {
        return end(Outcome::banner);
    }
    phase_ = Phase::opening;
    return ask(Open{});
}

Step FixRun::opened(OpenResult result, std::uint32_t system_error) {
    if (phase_ != Phase::opening) {
        return out_of_turn();
    }
    switch (result) {
        case OpenResult::failed:
            result_.system_error = system_error;
            return end(Outcome::cant_open);
        case OpenResult::is_own_output:
            return end(Outcome::own_output);
        case OpenResult::opened:
            break;
    }
    print_ = line_text(Line::opened, {std::string_view{*shown_path_}});
    phase_ = Phase::first_state;
    return ask(TellState{});
}

Step FixRun::state_is(std::optional<FileState> state) {
    if (phase_ == Phase::second_state) {
        // A file cut short, grown or written while it was read may have moved its run: the zeros
        // would land where the run no longer is, or make the file long again. One replaced at its
        // path would keep its run, the zeros going into the file no name leads to. Nothing is
        // written unless it is as it was when its size was asked, and still the file at the path.
        if (!state || !state->at_path || *state != state_) {
            return end(Outcome::cant_read);
        }
        const auto size = static_cast<std::int32_t>(state_.size);
        const auto run = static_cast<std::size_t>(state_.size - known_from_);
        print_ = line_text(Line::size, {size, whole_megabits(size)}) + dots_for(run);
        phase_ = Phase::clearing;
        return ask(Clear{{known_from_, run}});
    }
    if (phase_ != Phase::first_state) {
        return out_of_turn();
    }
    if (!state) {
        return end(Outcome::cant_read);
    }
    // Refused before any of its bytes is read.
    if (state->size > max_image_size) {
        return end(Outcome::too_large);
    }
    state_ = *state;
    known_from_ = state_.size;
    phase_ = Phase::reading;
    return ask_to_read();
}

Step FixRun::bytes_read(std::uint64_t offset, std::optional<std::span<const unsigned char>> bytes) {
    if (phase_ != Phase::reading) {
        return out_of_turn();
    }
    if (!bytes) {
        return end(Outcome::cant_read);
    }
    // A read from further back than allowed, or not reaching as far back as asked, was not asked.
    if (offset < asked_.read_from || offset > asked_.range.offset) {
        return out_of_turn();
    }
    const std::uint64_t asked_end = asked_.range.offset + asked_.range.length;
    if (bytes->size() > asked_end - offset) {
        return out_of_turn();
    }
    // Fewer bytes than up to those known, or the byte beyond the end: the file does not hold its
    // size.
    const auto length = static_cast<std::size_t>(known_from_ - offset);
    if (bytes->size() != length) {
        return end(Outcome::cant_read);
    }
    const std::size_t ffs = trailing_ff_length(*bytes);
    known_from_ -= ffs;
    if (ffs == length && known_from_ > 0) {
        return ask_to_read();
    }
    if (known_from_ < state_.size) {
        phase_ = Phase::second_state;
        return ask(TellState{});
    }
    const auto size = static_cast<std::int32_t>(state_.size);
    print_ = line_text(Line::size, {size, whole_megabits(size)});
    if (size > 0) {
        print_ += '\n';  // the empty dot line
    }
    return end(Outcome::nothing_changed);
}

Step FixRun::cleared(bool stored, std::uint32_t system_error) {
    if (phase_ != Phase::clearing) {
        return out_of_turn();
    }
    if (!stored) {
        result_.system_error = system_error;
        return end(Outcome::cant_write);
    }
    result_.cleared = ByteRange{known_from_, static_cast<std::size_t>(state_.size - known_from_)};
    return end(Outcome::removed);
}

}  // namespace quorvel
