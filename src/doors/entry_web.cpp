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
#include <utility>
#include <variant>
#include <vector>

#include "core/rom_fix.hpp"
#include "core/selection.hpp"

namespace {

using quorvel::FixRun;
using quorvel::Step;

constexpr std::size_t most_runs = 8;

std::array<unsigned char, quorvel::largest_read> piece_buffer;
std::vector<char> text_buffer;
struct Running {
    std::optional<FixRun> run;
    std::string shown_path;
    Step step;
    std::string last_line;
};
std::array<Running, most_runs> runs;
quorvel::Selection selection;

Running& running(int number) { return runs.at(static_cast<std::size_t>(number)); }
FixRun& run_of(int number) { return *running(number).run; }
int request_of(int number, Step next) {
    running(number).step = std::move(next);
    return static_cast<int>(running(number).step.request.index());
}
// The range of the request asked for, if it has one.
quorvel::ByteRange range_of(int number) {
    const quorvel::Request& request = running(number).step.request;
    if (const auto* read = std::get_if<quorvel::Read>(&request)) {
        return read->range;
    }
    if (const auto* clear = std::get_if<quorvel::Clear>(&request)) {
        return clear->range;
    }
    return {};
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
// quorvel_select.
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
    running(run).shown_path.assign(text_buffer.data(), text_buffer.size());
    running(run).run.emplace(running(run).shown_path);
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
EMSCRIPTEN_KEEPALIVE double quorvel_offset(int run) { return static_cast<double>(range_of(run).offset); }
EMSCRIPTEN_KEEPALIVE int quorvel_length(int run) { return static_cast<int>(range_of(run).length); }
EMSCRIPTEN_KEEPALIVE double quorvel_read_ahead_from(int run) {
    const auto* read = std::get_if<quorvel::Read>(&running(run).step.request);
    return static_cast<double>(read != nullptr ? read->read_ahead_from : 0);
}
// The longest piece a run asks for: the page reads ahead in reads no longer.
EMSCRIPTEN_KEEPALIVE double quorvel_longest_piece() { return static_cast<double>(quorvel::longest_piece); }

// How the run ended.
EMSCRIPTEN_KEEPALIVE int quorvel_status(int run) {
    return quorvel::exit_status(run_of(run).result().outcome);
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_outcome(int run) {
    return outcome_name(run_of(run).result().outcome);
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_last_line(int run) {
    running(run).last_line = quorvel::last_line(run_of(run).result(), running(run).shown_path);
    return running(run).last_line.c_str();
}
EMSCRIPTEN_KEEPALIVE int quorvel_last_line_length(int run) {
    return static_cast<int>(running(run).last_line.size());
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

// Several files given at once: the text buffer holds each one's path, each path ending in a
// NUL, and then a byte for each, 1 when it was found in a folder that was given. Returns how many
// are images to fix; quorvel_selected then gives, by place, the images and then those left alone.
EMSCRIPTEN_KEEPALIVE int quorvel_select(int count, int given_at_once) {
    std::vector<quorvel::Given> given;
    std::size_t at = 0;
    for (int index = 0; index < count; ++index) {
        const std::string_view path{text_buffer.data() + at};
        given.push_back({path, false});
        at += path.size() + 1;
    }
    for (quorvel::Given& file : given) {
        file.in_folder = text_buffer.at(at++) != 0;
    }
    selection = quorvel::select(given, static_cast<std::size_t>(given_at_once));
    return static_cast<int>(selection.images.size());
}
EMSCRIPTEN_KEEPALIVE int quorvel_selected(int place) {
    const auto index = static_cast<std::size_t>(place);
    return static_cast<int>(index < selection.images.size()
                                ? selection.images[index]
                                : selection.left_alone[index - selection.images.size()]);
}
EMSCRIPTEN_KEEPALIVE int quorvel_named_of(int left_alone) {
    return static_cast<int>(quorvel::named_of(static_cast<std::size_t>(left_alone)));
}

}  // extern "C"
