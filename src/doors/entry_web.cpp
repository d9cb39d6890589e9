// The web page's door into the core: plain functions over numbers and bytes that the page's
// script calls (web/door/core.mjs). The script does all of the reading, writing and waiting;
// nothing here calls it. A few runs may be under way at once, each by its number. Each answer
// returns the run's whole next request as JSON text in the module's memory, ending in a NUL, with
// the names the core gives its requests and outcomes: this file is where they are named, and the
// page knows them by these names alone. The bytes and names the page hands over are written into
// the buffers below first.
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
// Built for this machine too, for its fuzz target (tests/fuzz/page_door_target.cpp).
#define EMSCRIPTEN_KEEPALIVE
#endif

#include <algorithm>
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
using quorvel::Outcome;
using quorvel::Step;

constexpr std::size_t most_runs = 8;

std::string_view name_of(const quorvel::Request& request) {
    return std::visit(quorvel::Overloaded{
                          [](quorvel::Open) -> std::string_view { return "open"; },
                          [](quorvel::TellState) -> std::string_view { return "tellState"; },
                          [](const quorvel::Read&) -> std::string_view { return "read"; },
                          [](const quorvel::Clear&) -> std::string_view { return "clear"; },
                          [](quorvel::End) -> std::string_view { return "end"; },
                      },
                      request);
}

std::string_view name_of(Outcome outcome) {
    switch (outcome) {
        case Outcome::banner:
            return "banner";
        case Outcome::cant_open:
            return "cant-open";
        case Outcome::own_output:
            return "own-output";
        case Outcome::cant_read:
            return "cant-read";
        case Outcome::too_large:
            return "too-large";
        case Outcome::cant_write:
            return "cant-write";
        case Outcome::removed:
            return "removed";
        case Outcome::nothing_changed:
            return "nothing-changed";
        case Outcome::out_of_turn:
            break;
    }
    return "out-of-turn";
}

// Text as a JSON string: the printed lines hold file names, which may hold any character.
std::string quoted(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr std::string_view hex = "0123456789abcdef";
            json += "\\u00";
            json += hex[static_cast<unsigned char>(c) >> 4];
            json += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            json += c;
        }
    }
    return json + '"';
}

std::string json_of(quorvel::ByteRange range) {
    return R"({"offset":)" + std::to_string(range.offset) + R"(,"length":)" + std::to_string(range.length) +
           "}";
}

template <class Number>
std::string json_of(const std::vector<Number>& numbers) {
    std::string json = "[";
    for (const Number number : numbers) {
        json += std::to_string(number) + ',';
    }
    if (json.size() > 1) {
        json.pop_back();
    }
    return json + ']';
}

// The step's request, what it carries and the text to print before it; for End, how the run
// ended: its outcome, the exit status and the range cleared (null when none was).
std::string json_of(const Step& step, const quorvel::RunResult& result) {
    std::string json = R"({"request":)" + quoted(name_of(step.request)) + R"(,"print":)" + quoted(step.print);
    std::visit(quorvel::Overloaded{
                   [](quorvel::Open) {},
                   [](quorvel::TellState) {},
                   [&](const quorvel::Read& read) {
                       json += R"(,"range":)" + json_of(read.range) + R"(,"readFrom":)" +
                               std::to_string(read.read_from);
                   },
                   [&](const quorvel::Clear& clear) { json += R"(,"range":)" + json_of(clear.range); },
                   [&](quorvel::End) {
                       json += R"(,"outcome":)" + quoted(name_of(result.outcome)) + R"(,"status":)" +
                               std::to_string(quorvel::exit_status(result.outcome)) + R"(,"cleared":)" +
                               (result.cleared ? json_of(*result.cleared) : "null");
                   },
               },
               step.request);
    return json + '}';
}

std::array<unsigned char, quorvel::largest_read> read_buffer;
std::vector<char> text_buffer;
// What the script needs to know of the core before a run: the most one read gives, the largest
// image (for the zeros its downloads are made with), and how many runs may be under way at once,
// numbered from 0.
const std::string facts = R"({"largestRead":)" + std::to_string(quorvel::largest_read) +
                          R"(,"maxImageSize":)" + std::to_string(quorvel::max_image_size) +
                          R"(,"mostRuns":)" + std::to_string(most_runs) + "}";

// A run under way, and its last answer, which stays where it is until the next.
struct Running {
    std::optional<FixRun> run;
    std::string answer;
};
std::array<Running, most_runs> runs;

// The run's answer to this, as the page reads it; a run number that is not one under way gets the
// end of a run that was answered out of turn.
template <class Answer>
const char* answer_of(int number, Answer answer) {
    if (number < 0 || static_cast<std::size_t>(number) >= runs.size() ||
        !runs[static_cast<std::size_t>(number)].run) {
        static const std::string no_run = [] {
            quorvel::RunResult ended;
            ended.outcome = Outcome::out_of_turn;
            return json_of(Step{{}, quorvel::End{}}, ended);
        }();
        return no_run.c_str();
    }
    Running& running = runs[static_cast<std::size_t>(number)];
    const Step step = answer(*running.run);
    running.answer = json_of(step, running.run->result());
    return running.answer.c_str();
}

// A number the page gives as a double, which holds any size, offset or time a file has; what is
// not one (negative, not a number, too large) is 0, or the largest.
std::uint64_t whole(double number) {
    constexpr double beyond = 18446744073709551616.0;  // 2 to the 64th
    return !(number > 0) ? 0 : number >= beyond ? UINT64_MAX : static_cast<std::uint64_t>(number);
}

std::optional<quorvel::SelectionInTurn> selecting;
std::string chosen;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* quorvel_facts() { return facts.c_str(); }

// Where the page puts the bytes of a read for quorvel_bytes_read: as long as the largest read.
EMSCRIPTEN_KEEPALIVE unsigned char* quorvel_read_buffer() { return read_buffer.data(); }

// Where the page puts UTF-8 text of this many bytes: a name for quorvel_start, paths for
// quorvel_select_add.
EMSCRIPTEN_KEEPALIVE char* quorvel_text_buffer(int size) {
    text_buffer.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
    return text_buffer.data();
}

// Run number `run` on the file shown by the name in the text buffer, and the run's answers, each
// named as FixRun's. Each returns the run's next request. quorvel_end lets the run's number go.
EMSCRIPTEN_KEEPALIVE const char* quorvel_start(int run) {
    if (run >= 0 && static_cast<std::size_t>(run) < runs.size()) {
        runs[static_cast<std::size_t>(run)].run.emplace(
            std::string_view{text_buffer.data(), text_buffer.size()});
    }
    return answer_of(run, [](FixRun& fix) { return fix.start(); });
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_opened(int run, int opened) {
    return answer_of(run, [=](FixRun& fix) {
        return fix.opened(opened != 0 ? quorvel::OpenResult::opened : quorvel::OpenResult::failed);
    });
}
// A negative size: the page can't tell it.
EMSCRIPTEN_KEEPALIVE const char* quorvel_state_is(int run, double size, double modified) {
    return answer_of(run, [=](FixRun& fix) {
        return fix.state_is(size < 0 ? std::nullopt
                                     : std::optional{quorvel::FileState{whole(size), whole(modified)}});
    });
}
// This many bytes, read from `offset` on, are in the read buffer; a negative count, or more than it
// holds: reading failed.
EMSCRIPTEN_KEEPALIVE const char* quorvel_bytes_read(int run, double offset, int count) {
    return answer_of(run, [=](FixRun& fix) {
        if (count < 0 || static_cast<std::size_t>(count) > read_buffer.size()) {
            return fix.bytes_read(whole(offset), std::nullopt);
        }
        return fix.bytes_read(whole(offset), std::span{read_buffer}.first(static_cast<std::size_t>(count)));
    });
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_cleared(int run, int stored) {
    return answer_of(run, [=](FixRun& fix) { return fix.cleared(stored != 0); });
}
EMSCRIPTEN_KEEPALIVE void quorvel_end(int run) {
    if (run >= 0 && static_cast<std::size_t>(run) < runs.size()) {
        runs[static_cast<std::size_t>(run)] = Running{};
    }
}

// Several files given at once, told in batches: quorvel_select_start with how many files and
// folders were given and 1 when another app shared them, then quorvel_select_add for each batch,
// the text buffer holding each file's path, each path ending in a NUL, and then a byte for each,
// 1 when it was found in a folder that was given. quorvel_select_end returns what they come to,
// whole, as JSON: the places of the images to fix, in order, how many files are left alone and
// the places of those named, in order.
EMSCRIPTEN_KEEPALIVE void quorvel_select_start(int given_at_once, int shared) {
    selecting.emplace(static_cast<std::size_t>(given_at_once),
                      shared != 0 ? quorvel::Handed::shared : quorvel::Handed::chosen);
}
// A batch that holds fewer paths or flags than it says is taken as far as it goes.
EMSCRIPTEN_KEEPALIVE void quorvel_select_add(int count) {
    if (!selecting) {
        return;
    }
    const std::string_view text{text_buffer.data(), text_buffer.size()};
    std::vector<std::string_view> paths;
    std::size_t at = 0;
    for (int index = 0; index < count; ++index) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string_view::npos) {
            break;
        }
        paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string_view path : paths) {
        if (at >= text.size()) {
            break;
        }
        selecting->add({path, text[at++] != 0});
    }
}
EMSCRIPTEN_KEEPALIVE const char* quorvel_select_end() {
    const quorvel::SelectionInTurn::Chosen of =
        selecting ? selecting->chosen() : quorvel::SelectionInTurn::Chosen{};
    selecting.reset();
    chosen = R"({"images":)" + json_of(of.images) + R"(,"leftAlone":)" + std::to_string(of.left_alone) +
             R"(,"named":)" + json_of(of.named) + "}";
    return chosen.c_str();
}

}  // extern "C"
