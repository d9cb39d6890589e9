#include "rom_fix.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "console_lines.hpp"

namespace quorvel {

namespace {

constexpr unsigned char ff = 0xFF;
constexpr std::size_t bytes_per_dot = 256;

static_assert(first_piece < longest_piece && longest_piece <= max_image_size);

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
        case Outcome::own_output:
            return {};  // any line would be written into the image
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

Step FixRun::ask_for_piece() {
    const std::uint64_t ahead_from = read_ahead_from();
    // A door reading all it may has read down to here once it is asked for bytes below what it
    // had.
    if (asked_.offset < door_read_from_) {
        door_read_from_ = ahead_from;
    }
    return ask(Read{asked_, ahead_from});
}

Step FixRun::end(Outcome outcome) {
    phase_ = Phase::ended;
    result_.outcome = outcome;
    print_ += last_line(result_, shown_path_.value_or(std::string{}));
    return ask(End{});
}

Step FixRun::fail_reading() { return end(Outcome::cant_read); }

Step FixRun::start() {
    assert(phase_ == Phase::not_started);
    if (!shown_path_) {
        return end(Outcome::banner);
    }
    phase_ = Phase::opening;
    return ask(Open{});
}

Step FixRun::opened(OpenResult result, std::uint32_t system_error) {
    assert(phase_ == Phase::opening);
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
    assert(phase_ == Phase::first_state || phase_ == Phase::second_state);
    if (phase_ == Phase::second_state) {
        // A file cut short, grown or written while its pieces were read may have moved its run:
        // the zeros would land where the run no longer is, or make the file long again. One
        // replaced at its path would keep its run, the zeros going into the file no name leads
        // to. Nothing is written unless it is as it was when its size was asked, and still the
        // file at the path.
        if (!state || !state->at_path || *state != state_) {
            return fail_reading();
        }
        const auto size = static_cast<std::int32_t>(state_.size);
        print_ = line_text(Line::size, {size, whole_megabits(size)}) + dots_for(run_);
        phase_ = Phase::clearing;
        return ask(Clear{{state_.size - run_, run_}});
    }
    if (!state) {
        return fail_reading();
    }
    // Refused before any of its bytes is read.
    if (state->size > max_image_size) {
        return end(Outcome::too_large);
    }
    state_ = *state;
    const auto length = std::min(first_piece, static_cast<std::size_t>(state_.size));
    asked_ = {state_.size - length, length + 1};
    nominal_ = length;
    door_read_from_ = UINT64_MAX;
    beyond_ = 1;
    run_ = 0;
    phase_ = Phase::reading;
    return ask_for_piece();
}

Step FixRun::piece_read(std::optional<std::span<const unsigned char>> bytes) {
    assert(phase_ == Phase::reading);
    const std::size_t length = asked_.length - beyond_;
    // Fewer bytes than the piece, or the byte beyond the end: the file does not hold its size.
    if (!bytes || bytes->size() != length) {
        return fail_reading();
    }
    const std::size_t ffs = trailing_ff_length(bytes->first(length));
    run_ += ffs;
    if (ffs == length && asked_.offset > 0) {
        asked_ = piece_before(asked_.offset);
        beyond_ = 0;
        return ask_for_piece();
    }
    if (run_ > 0) {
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
    assert(phase_ == Phase::clearing);
    if (!stored) {
        result_.system_error = system_error;
        return end(Outcome::cant_write);
    }
    result_.cleared = ByteRange{state_.size - run_, run_};
    return end(Outcome::removed);
}

ByteRange FixRun::piece_before(std::uint64_t offset) {
    nominal_ = std::min(nominal_ * 2, longest_piece);
    std::size_t length = std::min(nominal_, static_cast<std::size_t>(offset));
    // A piece never reaches over where a door reading ahead stopped: the piece below that then
    // comes when all above it is known, and the door's next read reaches as far as all of it lets.
    if (door_read_from_ < offset) {
        length = std::min(length, static_cast<std::size_t>(offset - door_read_from_));
    }
    return {offset - length, length};
}

std::uint64_t FixRun::read_ahead_from() const {
    if (run_ < first_piece) {
        return asked_.offset;
    }
    // Should the run end just below what is read, all of it but the run is the byte beyond the end
    // and at most a quarter of the run and the longest piece more.
    const std::uint64_t may_read = run_ + run_ / 4 + longest_piece - 1;
    return state_.size > may_read ? std::min(state_.size - may_read, asked_.offset) : 0;
}

}  // namespace quorvel
