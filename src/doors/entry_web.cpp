// The web page's door into the core: plain functions over numbers and bytes that the page's
// script calls (web/door/core.mjs). The script does all of the reading, writing and waiting; nothing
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

// Where something is in the module's memory, as the script reads it.
std::uint32_t address_of(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
// Every number of a run the script reads is a double, which holds any size, offset or address.
double number_of(const void* pointer) { return address_of(pointer); }

// What the script needs to know of the core before a run: where a piece's bytes go and how many
// it takes, the largest image (for the zeros its downloads are made with), the most a run may
// read of a file (the largest image and the byte beyond its end: what a buffer read into takes)
// and how many runs may be under way at once, numbered from 0.
struct CoreFacts {
    double piece_buffer;
    double piece_buffer_size;
    double max_image_size;
    double longest_file_read;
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
                      static_cast<double>(quorvel::max_image_size + 1), static_cast<double>(most_runs)};
struct Running {
    std::optional<FixRun> run;
    Step step;
    NextRequest next;
};
std::array<Running, most_runs> runs;
std::optional<quorvel::SelectionInTurn> selecting;
quorvel::SelectionInTurn::Chosen chosen;
// What several files given at once come to, as the script reads it: how many images to fix and
// where their places are, in order (a place is a 32-bit number); of the files left alone, how
// many, and how many are named and where their places are.
struct ChosenFiles {
    std::uint32_t images;
    std::uint32_t image_places;
    std::uint32_t left_alone;
    std::uint32_t named;
    std::uint32_t named_places;
};
static_assert(sizeof(std::size_t) == sizeof(std::uint32_t), "the script reads places as 32-bit numbers");
ChosenFiles chosen_files;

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
// quorvel_select_add.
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

// Several files given at once, told in batches: quorvel_select_start with how many files and
// folders were given and 1 when another app shared them, then quorvel_select_add for each batch,
// the text buffer holding each file's path, each path ending in a NUL, and then a byte for each,
// 1 when it was found in a folder that was given. quorvel_select_end returns what they come to,
// whole.
EMSCRIPTEN_KEEPALIVE void quorvel_select_start(int given_at_once, int shared) {
    selecting.emplace(static_cast<std::size_t>(given_at_once),
                      shared != 0 ? quorvel::Handed::shared : quorvel::Handed::chosen);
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
EMSCRIPTEN_KEEPALIVE const ChosenFiles* quorvel_select_end() {
    chosen = selecting->chosen();
    selecting.reset();
    chosen_files = {static_cast<std::uint32_t>(chosen.images.size()), address_of(chosen.images.data()),
                    static_cast<std::uint32_t>(chosen.left_alone),
                    static_cast<std::uint32_t>(chosen.named.size()), address_of(chosen.named.data())};
    return &chosen_files;
}

}  // extern "C"
