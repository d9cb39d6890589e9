// The web page's door into the core: plain functions over numbers and bytes that the page's
// script calls (web/core.mjs). The script does all of the reading, writing and waiting; nothing
// here calls it. A few runs may be under way at once, each by its number: each answer returns the
// run's whole next request, one struct in the module's memory that the script reads at once; the
// bytes and names it hands over are written into the buffers below first.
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

// Every number the script reads is a double, which holds any size, offset or pointer.
double number_of(const void* pointer) {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(pointer));
}

// What the script needs to know of the core before a run: where a piece's bytes go and how many
// it takes, the largest image (for the zeros its downloads are made with), the longest piece (it
// reads ahead in reads no longer) and how many runs may be under way at once, numbered from 0.
struct CoreFacts {
    double piece_buffer;
    double piece_buffer_size;
    double max_image_size;
    double longest_piece;
    double most_runs;
};

// A run's next request as the script reads it: its kind (the index of Request's alternative),
// where its text to print is and how long, and what the kind carries: the range of a Read or a
// Clear and how far a Read may read ahead; for End, the outcome (Outcome's value), the exit
// status and the range cleared, an offset of -1 when none was.
struct NextRequest {
    double request = 0;
    double print = 0;
    double print_length = 0;
    double offset = 0;
    double length = 0;
    double read_ahead_from = 0;
    double outcome = 0;
    double status = 0;
};

std::array<unsigned char, quorvel::largest_read> piece_buffer;
std::vector<char> text_buffer;
const CoreFacts facts{number_of(piece_buffer.data()), static_cast<double>(piece_buffer.size()),
                      static_cast<double>(quorvel::max_image_size),
                      static_cast<double>(quorvel::longest_piece), static_cast<double>(most_runs)};
struct Running {
    std::optional<FixRun> run;
    Step step;
    NextRequest next;
};
std::array<Running, most_runs> runs;
quorvel::Selection selection;

Running& running(int number) { return runs.at(static_cast<std::size_t>(number)); }
FixRun& run_of(int number) { return *running(number).run; }

const NextRequest* next_of(int number, Step step) {
    Running& of = running(number);
    of.step = std::move(step);
    NextRequest& next = of.next;
    next = {static_cast<double>(of.step.request.index()), number_of(of.step.print.data()),
            static_cast<double>(of.step.print.size())};
    const auto range = [&](quorvel::ByteRange bytes) {
        next.offset = static_cast<double>(bytes.offset);
        next.length = static_cast<double>(bytes.length);
    };
    std::visit(quorvel::Overloaded{
                   [](quorvel::Open) {},
                   [](quorvel::TellState) {},
                   [&](const quorvel::Read& read) {
                       range(read.range);
                       next.read_ahead_from = static_cast<double>(read.read_ahead_from);
                   },
                   [&](const quorvel::Clear& clear) { range(clear.range); },
                   [&](quorvel::End) {
                       const quorvel::RunResult& result = of.run->result();
                       next.outcome = static_cast<double>(result.outcome);
                       next.status = quorvel::exit_status(result.outcome);
                       if (result.cleared) {
                           range(*result.cleared);
                       } else {
                           next.offset = -1;
                       }
                   },
               },
               of.step.request);
    return &next;
}

// A number the page gives as a double, which holds any size or time a file has.
std::uint64_t whole(double number) { return number <= 0 ? 0 : static_cast<std::uint64_t>(number); }

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const CoreFacts* quorvel_facts() { return &facts; }

// Where the page puts UTF-8 text of this many bytes: a name for quorvel_start, paths for
// quorvel_select.
EMSCRIPTEN_KEEPALIVE char* quorvel_text_buffer(int size) {
    text_buffer.assign(static_cast<std::size_t>(size), '\0');
    return text_buffer.data();
}

// Run number `run` on the file shown by the name in the text buffer, and the run's answers, each
// named as FixRun's. Each returns the run's next request.
EMSCRIPTEN_KEEPALIVE const NextRequest* quorvel_start(int run) {
    running(run).run.emplace(std::string_view{text_buffer.data(), text_buffer.size()});
    return next_of(run, run_of(run).start());
}
EMSCRIPTEN_KEEPALIVE const NextRequest* quorvel_opened(int run, int opened) {
    return next_of(
        run, run_of(run).opened(opened != 0 ? quorvel::OpenResult::opened : quorvel::OpenResult::failed));
}
// A negative size: the page can't tell it.
EMSCRIPTEN_KEEPALIVE const NextRequest* quorvel_state_is(int run, double size, double modified) {
    if (size < 0) {
        return next_of(run, run_of(run).state_is(std::nullopt));
    }
    return next_of(run, run_of(run).state_is(quorvel::FileState{whole(size), whole(modified)}));
}
// This many bytes were read into the piece buffer; negative when reading failed.
EMSCRIPTEN_KEEPALIVE const NextRequest* quorvel_piece_read(int run, int got) {
    if (got < 0) {
        return next_of(run, run_of(run).piece_read(std::nullopt));
    }
    return next_of(run, run_of(run).piece_read(std::span{piece_buffer}.first(static_cast<std::size_t>(got))));
}
EMSCRIPTEN_KEEPALIVE const NextRequest* quorvel_cleared(int run, int stored) {
    return next_of(run, run_of(run).cleared(stored != 0));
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
