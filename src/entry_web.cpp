// The web page's door into the core: plain functions over numbers and bytes that the page's
// script calls (web/core.mjs). The script does all of the reading, writing and waiting; nothing
// here calls it. A few runs may be under way at once, each by its number: each of its answers
// returns the run's next request, whose text, range and how far to read ahead are then asked
// for; its bytes and names are written into the buffers below first.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rom_fix.hpp"
#include "selection.hpp"

namespace {

using quorvel::FixRun;
using quorvel::Step;

constexpr std::size_t most_runs = 8;

std::array<unsigned char, quorvel::largest_read> piece_buffer;
std::vector<char> text_buffer;
struct Running {
    std::optional<FixRun> run;
    Step step;
};
std::array<Running, most_runs> runs;
std::optional<quorvel::SelectionInTurn> selecting;
quorvel::SelectionInTurn::Chosen chosen;

Running& running(int number) { return runs.at(static_cast<std::size_t>(number)); }
FixRun& run_of(int number) { return *running(number).run; }
int request_of(int number, const Step& next) {
    running(number).step = next;
    return static_cast<int>(next.request);
}

// A number the page gives as a double, which holds any size or time a file has.
std::uint64_t whole(double number) { return number <= 0 ? 0 : static_cast<std::uint64_t>(number); }

const char* outcome_name(quorvel::Outcome outcome) {
    switch (outcome) {
        case quorvel::Outcome::banner:
            return "banner";
        case quorvel::Outcome::cant_open:
            return "cant-open";
        case quorvel::Outcome::own_output:
            return "own-output";
        case quorvel::Outcome::cant_read:
            return "cant-read";
        case quorvel::Outcome::too_large:
            return "too-large";
        case quorvel::Outcome::cant_write:
            return "cant-write";
        case quorvel::Outcome::removed:
            return "removed";
        case quorvel::Outcome::nothing_changed:
            return "nothing-changed";
    }
    return "";
}

}  // namespace

extern "C" {

// Where the page puts a piece's bytes before quorvel_read, and how many it can take.
EMSCRIPTEN_KEEPALIVE unsigned char* quorvel_piece_buffer() { return piece_buffer.data(); }
EMSCRIPTEN_KEEPALIVE int quorvel_piece_buffer_size() { return static_cast<int>(piece_buffer.size()); }
// Where the page puts UTF-8 text of this many bytes: a name for quorvel_start, paths for
// quorvel_select_add.
EMSCRIPTEN_KEEPALIVE char* quorvel_text_buffer(int size) {
    text_buffer.assign(static_cast<std::size_t>(size), '\0');
    return text_buffer.data();
}
// The largest image, for the zeros the page's downloads are made with.
EMSCRIPTEN_KEEPALIVE double quorvel_max_image_size() { return static_cast<double>(quorvel::max_image_size); }

// How many runs may be under way at once, numbered from 0.
EMSCRIPTEN_KEEPALIVE int quorvel_most_runs() { return static_cast<int>(most_runs); }

// Run number `run` on the file shown by the name in the text buffer. Each of these returns the
// request the run makes next (Request's value).
EMSCRIPTEN_KEEPALIVE int quorvel_start(int run) {
    running(run).run.emplace(std::string_view{text_buffer.data(), text_buffer.size()});
    return request_of(run, run_of(run).start());
}
EMSCRIPTEN_KEEPALIVE int quorvel_opened(int run, int opened) {
    return request_of(
        run, run_of(run).opened(opened != 0 ? quorvel::OpenResult::opened : quorvel::OpenResult::failed));
}
// A negative size: the page can't tell it.
EMSCRIPTEN_KEEPALIVE int quorvel_state(int run, double size, double modified) {
    if (size < 0) {
        return request_of(run, run_of(run).state_is(std::nullopt));
    }
    return request_of(run, run_of(run).state_is(quorvel::FileState{whole(size), whole(modified)}));
}
// This many bytes were read into the piece buffer; negative when reading failed.
EMSCRIPTEN_KEEPALIVE int quorvel_read(int run, int got) {
    if (got < 0) {
        return request_of(run, run_of(run).piece_read(std::nullopt));
    }
    return request_of(run,
                      run_of(run).piece_read(std::span{piece_buffer}.first(static_cast<std::size_t>(got))));
}
EMSCRIPTEN_KEEPALIVE int quorvel_cleared(int run, int stored) {
    return request_of(run, run_of(run).cleared(stored != 0));
}

// The request's text to print first, its range, and how far the page may read ahead of it.
EMSCRIPTEN_KEEPALIVE const char* quorvel_print(int run) { return running(run).step.print.data(); }
EMSCRIPTEN_KEEPALIVE int quorvel_print_length(int run) {
    return static_cast<int>(running(run).step.print.size());
}
EMSCRIPTEN_KEEPALIVE double quorvel_offset(int run) {
    return static_cast<double>(running(run).step.range.offset);
}
EMSCRIPTEN_KEEPALIVE int quorvel_length(int run) { return static_cast<int>(running(run).step.range.length); }
EMSCRIPTEN_KEEPALIVE double quorvel_read_ahead_from(int run) {
    return static_cast<double>(run_of(run).read_ahead_from());
}
// The longest piece a run asks for: the page reads ahead in reads no longer.
EMSCRIPTEN_KEEPALIVE double quorvel_longest_piece() { return static_cast<double>(quorvel::longest_piece); }

// How the run ended.
EMSCRIPTEN_KEEPALIVE int quorvel_status(int run) { return run_of(run).result().status; }
EMSCRIPTEN_KEEPALIVE const char* quorvel_outcome(int run) {
    return outcome_name(run_of(run).result().outcome);
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_last_line(int run) { return run_of(run).result().last_line.c_str(); }
EMSCRIPTEN_KEEPALIVE int quorvel_last_line_length(int run) {
    return static_cast<int>(run_of(run).result().last_line.size());
}
// The range cleared, or a negative offset when none was.
EMSCRIPTEN_KEEPALIVE double quorvel_cleared_offset(int run) {
    const auto& cleared = run_of(run).result().cleared;
    return cleared ? static_cast<double>(cleared->offset) : -1;
}
EMSCRIPTEN_KEEPALIVE int quorvel_cleared_length(int run) {
    const auto& cleared = run_of(run).result().cleared;
    return cleared ? static_cast<int>(cleared->length) : 0;
}

// Several files given at once, told in batches: quorvel_select_start with how many files and
// folders were given, then quorvel_select_add for each batch, the text buffer holding each file's
// path, each path ending in a NUL, and then a byte for each, 1 when it was found in a folder that
// was given. quorvel_select_end returns how many are images to fix; quorvel_selected then gives
// their places in order, quorvel_named those of the files left alone that are named, of
// quorvel_left_alone in all.
EMSCRIPTEN_KEEPALIVE void quorvel_select_start(int given_at_once) {
    selecting.emplace(static_cast<std::size_t>(given_at_once));
}
EMSCRIPTEN_KEEPALIVE void quorvel_select_add(int count) {
    std::size_t flags = 0;
    for (int index = 0; index < count; ++index) {
        flags += std::string_view{text_buffer.data() + flags}.size() + 1;
    }
    std::size_t at = 0;
    for (int index = 0; index < count; ++index) {
        const std::string_view path{text_buffer.data() + at};
        selecting->add({path, text_buffer.at(flags++) != 0});
        at += path.size() + 1;
    }
}
EMSCRIPTEN_KEEPALIVE int quorvel_select_end() {
    chosen = selecting->chosen();
    selecting.reset();
    return static_cast<int>(chosen.images.size());
}
EMSCRIPTEN_KEEPALIVE int quorvel_selected(int place) {
    return static_cast<int>(chosen.images.at(static_cast<std::size_t>(place)));
}
EMSCRIPTEN_KEEPALIVE int quorvel_left_alone() { return static_cast<int>(chosen.left_alone); }
EMSCRIPTEN_KEEPALIVE int quorvel_named_count() { return static_cast<int>(chosen.named.size()); }
EMSCRIPTEN_KEEPALIVE int quorvel_named(int place) {
    return static_cast<int>(chosen.named.at(static_cast<std::size_t>(place)));
}

}  // extern "C"
