#include "core/rom_fix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using quorvel::ByteRange;
using quorvel::Clear;
using quorvel::End;
using quorvel::FileState;
using quorvel::FixRun;
using quorvel::Open;
using quorvel::OpenResult;
using quorvel::Outcome;
using quorvel::Read;
using quorvel::Request;
using quorvel::Step;
using quorvel::TellState;
using quorvel::trailing_ff_length;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t piece = quorvel::first_piece;
constexpr std::size_t mib = std::size_t{1024} * 1024;

// All that the bound lets a door have read once the run is `run` bytes long: a quarter more and
// the longest piece, the byte beyond the end among them.
constexpr std::uint64_t may_read(std::uint64_t run) { return run + run / 4 + quorvel::longest_piece - 1; }

std::vector<unsigned char> bytes_of(std::size_t body_size, unsigned char body, std::size_t ff_tail) {
    std::vector<unsigned char> image(body_size + ff_tail, 0xFF);
    std::fill_n(image.begin(), body_size, body);
    return image;
}

struct TrailCase {
    std::size_t body_size;
    std::size_t ff_tail;

    friend void PrintTo(const TrailCase& lengths, std::ostream* out) {
        *out << lengths.body_size << " bytes, then " << lengths.ff_tail << " FFs";
    }
};

class TrailingRun : public ::testing::TestWithParam<TrailCase> {};

// Short runs, with and without bytes before them.
TEST_P(TrailingRun, IsTheRunThatEndsTheBytes) {
    const auto [body_size, ff_tail] = GetParam();
    std::vector<unsigned char> image = bytes_of(body_size, 0x5A, ff_tail);
    if (body_size > 2) {
        image[1] = 0xFF;  // an 0xFF followed by other bytes is not part of it
    }
    EXPECT_EQ(trailing_ff_length(image), ff_tail);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TrailingRun,
                         ::testing::Values(TrailCase{0, 0}, TrailCase{5, 0}, TrailCase{5, 1}, TrailCase{9, 7},
                                           TrailCase{9, 8}, TrailCase{9, 9}, TrailCase{3, 15},
                                           TrailCase{16, 16}, TrailCase{1, 17}, TrailCase{0, 1},
                                           TrailCase{0, 7}, TrailCase{0, 8}, TrailCase{0, 9},
                                           TrailCase{0, 64}, TrailCase{100, 600}));

// Padded images are mostly 0xFF. One other byte breaks a long run of them: the run is what
// follows it, wherever it falls against the 8-byte words and 64-byte blocks the scan steps back
// over, and wherever the bytes start in memory.
TEST(TrailingRun, EndsJustAfterTheLastOtherByteWhereverItFalls) {
    constexpr std::size_t big = quorvel::longest_piece;
    struct Image {
        std::size_t size;
        std::vector<std::size_t> breaks;
    };
    std::vector<Image> images;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{200}, std::size_t{4096 + 13}}) {
        Image every{size, {}};
        for (std::size_t at = 0; at < size; ++at) {
            every.breaks.push_back(at);
        }
        images.push_back(every);
    }
    images.push_back({big, {0, 1, 7, 8, 63, 64, 65, big / 2, big - 1}});

    for (const Image& shape : images) {
        for (const std::size_t alignment : std::array<std::size_t, 4>{0, 1, 3, 8}) {
            for (const unsigned char other : std::array<unsigned char, 3>{0x00, 0xFE, 0x7F}) {
                for (const std::size_t at : shape.breaks) {
                    std::vector<unsigned char> memory(alignment + shape.size, 0xFF);
                    const std::span<unsigned char> image{memory.data() + alignment, shape.size};
                    image[at] = other;

                    const std::size_t run = trailing_ff_length(image);

                    if (run != shape.size - at - 1) {
                        ADD_FAILURE()
                            << shape.size << " bytes of 0xFF at alignment " << alignment << " but 0x"
                            << std::hex << int{other} << std::dec << " at " << at << ": a run of " << run;
                        return;
                    }
                }
            }
        }
    }
}

TEST(TrailingRun, StopsAtTheStartEvenWhenMemoryBeforeItIsFF) {
    const std::vector<unsigned char> memory(40, 0xFF);
    EXPECT_EQ(trailing_ff_length(std::span{memory}.subspan(13, 20)), 20U);
}

TEST(Megabits, AreWholeAndRoundedDown) {
    EXPECT_EQ(quorvel::whole_megabits(0), 0);
    EXPECT_EQ(quorvel::whole_megabits(131071), 0);
    EXPECT_EQ(quorvel::whole_megabits(131072), 1);
    EXPECT_EQ(quorvel::whole_megabits(4 * 1048576 - 1), 31);
    EXPECT_EQ(quorvel::whole_megabits(4 * 1048576), 32);
    EXPECT_EQ(quorvel::whole_megabits(16777216), 128);
}

// One exchange with a run: the door's answer (or the start), and the step the run must answer
// it with.
struct Exchange {
    std::function<Step(FixRun&)> answer;
    std::string print;
    Request request;
};

// How a run must end: its result, and the status and last line that come of it.
struct Ending {
    int status;
    Outcome outcome;
    std::string last_line;
    std::optional<ByteRange> cleared;
    std::uint32_t system_error;
};

struct Dialogue {
    const char* name;
    std::optional<std::string_view> path;
    std::vector<Exchange> exchanges;
    Ending result;
};

std::string described(const Request& request) {
    return std::visit(quorvel::Overloaded{
                          [](Open) -> std::string { return "open"; },
                          [](TellState) -> std::string { return "tell state"; },
                          [](const Read& read) {
                              return "read " + std::to_string(read.range.length) + " at " +
                                     std::to_string(read.range.offset) + ", from " +
                                     std::to_string(read.read_from) + " at the lowest";
                          },
                          [](const Clear& clear) {
                              return "clear " + std::to_string(clear.range.length) + " at " +
                                     std::to_string(clear.range.offset);
                          },
                          [](End) -> std::string { return "end"; },
                      },
                      request);
}

Step start(FixRun& run) { return run.start(); }
Step open_ok(FixRun& run) { return run.opened(OpenResult::opened); }
std::function<Step(FixRun&)> state(std::uint64_t size, std::uint64_t modified = 7, bool at_path = true) {
    return [=](FixRun& run) { return run.state_is(FileState{size, modified, at_path}); };
}
// The bytes read from `offset` on.
std::function<Step(FixRun&)> read(std::uint64_t offset, Bytes bytes) {
    return
        [offset, bytes = std::move(bytes)](FixRun& run) { return run.bytes_read(offset, std::span{bytes}); };
}
std::function<Step(FixRun&)> read_fails(std::uint64_t offset) {
    return [offset](FixRun& run) { return run.bytes_read(offset, std::nullopt); };
}
Step clear_stored(FixRun& run) { return run.cleared(true); }
Bytes ffs(std::size_t count) {
    Bytes bytes(count, 0xFF);
    return bytes;
}

// Every exchange of a run, in each of its cases: what it asks for, with which bytes, and what it
// prints before each request, so that any other answer of the run fails.
TEST(FixRun, AnswersEveryStepOfEachCaseAsItMust) {
    const std::string opened = "Opened x.gba for fixing...\n";
    const std::string cant_read = "cant read file x.gba\n";
    const Ending read_failed{1, Outcome::cant_read, cant_read, std::nullopt, 0};
    const Ending out_of_turn{1, Outcome::out_of_turn, "", std::nullopt, 0};
    // A 4 MiB image: what a door reading all it may has read once the first piece was all 0xFF,
    // the lowest the fourth read may start from, and the run that bytes read from just above it
    // end in, after a byte of 0x42.
    constexpr std::uint64_t size = 4 * mib;
    const std::uint64_t most = may_read(piece);
    const std::uint64_t lowest = size - may_read(most + mib);
    const Bytes between = [&] {
        Bytes bytes = ffs(static_cast<std::size_t>(size - most - mib - lowest - 1000));
        bytes.front() = 0x42;
        return bytes;
    }();
    const std::size_t tail = between.size() - 1 + static_cast<std::size_t>(most + mib);
    const auto fixed = [](std::uint64_t start, std::size_t run) {
        return Ending{0, Outcome::removed, "Removed " + std::to_string(run) + " FFs from ROM\n",
                      ByteRange{start, run}, 0};
    };
    // A run of three after ten other bytes, as far as reading it: the state is asked again.
    const std::vector<Exchange> thirteen = {
        {start, "", Open{}},
        {open_ok, opened, TellState{}},
        {state(13), "", Read{{0, 14}, 0}},
        {read(0, {1, 2, 3, 4, 5, 6, 0xFF, 8, 9, 10, 0xFF, 0xFF, 0xFF}), "", TellState{}},
    };
    const auto then = [](std::vector<Exchange> first, std::vector<Exchange> more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    const Dialogue dialogues[] = {
        {"no path",
         std::nullopt,
         {{start, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n", End{}}},
         {2, Outcome::banner, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n", std::nullopt, 0}},
        {"the open fails",
         "x.gba",
         {{start, "", Open{}},
          {[](FixRun& run) { return run.opened(OpenResult::failed, 13); }, "cant open file x.gba\n", End{}}},
         {1, Outcome::cant_open, "cant open file x.gba\n", std::nullopt, 13}},
        // Standard output is the image: any line would be written into it.
        {"the file is the program's own output",
         "x.gba",
         {{start, "", Open{}},
          {[](FixRun& run) { return run.opened(OpenResult::is_own_output); }, "", End{}}},
         {1, Outcome::own_output, "", std::nullopt, 0}},
        {"its size can't be had",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {[](FixRun& run) { return run.state_is(std::nullopt); }, cant_read, End{}}},
         read_failed},
        // Refused before any of it is read.
        {"over 16 MiB",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(quorvel::max_image_size + 1), "ROM larger than 128MBIT, nothing changed\n", End{}}},
         {1, Outcome::too_large, "ROM larger than 128MBIT, nothing changed\n", std::nullopt, 0}},
        // One read of the byte that must not be there, no dot line and no empty line.
        {"empty",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(0), "", Read{{0, 1}, 0}},
          {read(0, {}), "Opened ROM size = 0, 0MBIT\nNothing changed, file is ok\n", End{}}},
         {0, Outcome::nothing_changed, "Nothing changed, file is ok\n", std::nullopt, 0}},
        // An 0xFF followed by other bytes is not the run.
        {"no run",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(5), "", Read{{0, 6}, 0}},
          {read(0, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
           "Opened ROM size = 5, 0MBIT\n\nNothing changed, file is ok\n", End{}}},
         {0, Outcome::nothing_changed, "Nothing changed, file is ok\n", std::nullopt, 0}},
        {"a run of three", "x.gba",
         then(thirteen, {{state(13), "Opened ROM size = 13, 0MBIT\n.\n", Clear{{10, 3}}},
                         {clear_stored, "Removed 3 FFs from ROM\n", End{}}}),
         fixed(10, 3)},
        {"the clear, its storing or the close fails",
         "x.gba",
         then(thirteen,
              {{state(13), "Opened ROM size = 13, 0MBIT\n.\n", Clear{{10, 3}}},
               {[](FixRun& run) { return run.cleared(false, 28); }, "cant write file x.gba\n", End{}}}),
         {1, Outcome::cant_write, "cant write file x.gba\n", std::nullopt, 28}},
        // Cut short, grown or written while it was read: its run may have moved.
        {"cut short while read", "x.gba", then(thirteen, {{state(12), cant_read, End{}}}), read_failed},
        {"grown while read", "x.gba", then(thirteen, {{state(17), cant_read, End{}}}), read_failed},
        {"written while read", "x.gba", then(thirteen, {{state(13, 8), cant_read, End{}}}), read_failed},
        // Another file renamed over its path while it was read, or already before: the zeros
        // would go into the file opened, which no name leads to any more.
        {"replaced at its path while read", "x.gba",
         then(thirteen, {{state(13, 7, false), cant_read, End{}}}), read_failed},
        {"replaced at its path before it was read",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13, 7, false), "", Read{{0, 14}, 0}},
          {read(0, {1, 2, 3, 4, 5, 6, 0xFF, 8, 9, 10, 0xFF, 0xFF, 0xFF}), "", TellState{}},
          {state(13, 7, false), cant_read, End{}}},
         read_failed},
        {"its state can't be had again", "x.gba",
         then(thirteen, {{[](FixRun& run) { return run.state_is(std::nullopt); }, cant_read, End{}}}),
         read_failed},
        // Whatever offset comes with it: a failed read holds no bytes.
        {"the read fails",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(size), "", Read{{size - piece, piece + 1}, size - piece}},
          {read_fails(0), cant_read, End{}}},
         read_failed},
        // The file ended before its size: it shrank, or its size is not its own.
        {"a piece shorter than asked",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13), "", Read{{0, 14}, 0}},
          {read(0, ffs(12)), cant_read, End{}}},
         read_failed},
        // The file goes on past its size: it grew, or its size is not its own.
        {"a byte past the size",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13), "", Read{{0, 14}, 0}},
          {read(0, ffs(14)), cant_read, End{}}},
         read_failed},
        // Where the first piece meets the second: its byte beyond the end is asked for the first
        // piece only, and the second is the rest of the image.
        {"a run across where the first piece meets the second",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(piece + 10), "", Read{{10, piece + 1}, 10}},
          {read(10, ffs(piece)), "", Read{{0, 10}, 0}},
          {read(0, {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "", TellState{}},
          {state(piece + 10), "Opened ROM size = 65546, 0MBIT\n" + std::string(257, '.') + "\n",
           Clear{{5, piece + 5}}},
          {clear_stored, "Removed 65541 FFs from ROM\n", End{}}},
         fixed(5, piece + 5)},
        // Once the first piece was all 0xFF, a door may read as far back as the bound allows, and
        // from anywhere between that and the piece asked for; the run takes what it reads.
        {"a door reading all it may, then the least, then from between",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(size), "", Read{{size - piece, piece + 1}, size - piece}},
          {read(size - piece, ffs(piece)), "", Read{{size - 2 * piece, piece}, size - most}},
          {read(size - most, ffs(most - piece)), "", Read{{size - most - mib, mib}, size - may_read(most)}},
          {read(size - most - mib, ffs(mib)), "", Read{{size - most - 2 * mib, mib}, lowest}},
          {read(lowest + 1000, between), "", TellState{}},
          {state(size), "Opened ROM size = 4194304, 32MBIT\n" + std::string((tail + 255) / 256, '.') + "\n",
           Clear{{size - tail, tail}}},
          {clear_stored, "Removed " + std::to_string(tail) + " FFs from ROM\n", End{}}},
         fixed(size - tail, tail)},
        // Answers the run did not ask for end it, and nothing more is printed or written.
        {"a read from further back than allowed",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(size), "", Read{{size - piece, piece + 1}, size - piece}},
          {read(size - piece - 1, ffs(piece + 1)), "", End{}}},
         out_of_turn},
        {"a read not reaching back to the piece asked for",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(size), "", Read{{size - piece, piece + 1}, size - piece}},
          {read(size - piece + 1, ffs(piece - 1)), "", End{}}},
         out_of_turn},
        {"more bytes than asked, past those known",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(size), "", Read{{size - piece, piece + 1}, size - piece}},
          {read(size - piece, ffs(piece)), "", Read{{size - 2 * piece, piece}, size - most}},
          {read(size - 2 * piece, ffs(piece + 1)), "", End{}}},
         out_of_turn},
        {"a state while the open is awaited, then more answers",
         "x.gba",
         {{start, "", Open{}}, {state(13), "", End{}}, {open_ok, "", End{}}, {clear_stored, "", End{}}},
         out_of_turn},
        {"started twice", "x.gba", {{start, "", Open{}}, {start, "", End{}}}, out_of_turn},
        {"a clear not asked for", "x.gba", then(thirteen, {{clear_stored, "", End{}}}), out_of_turn},
        // Once ended, a run keeps how it ended.
        {"an answer after the end",
         std::nullopt,
         {{start, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n", End{}}, {open_ok, "", End{}}},
         {2, Outcome::banner, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n", std::nullopt, 0}},
    };
    for (const Dialogue& dialogue : dialogues) {
        FixRun run(dialogue.path);
        for (std::size_t index = 0; index < dialogue.exchanges.size(); ++index) {
            const Exchange& exchange = dialogue.exchanges[index];
            const Step step = exchange.answer(run);
            EXPECT_EQ(step.print, exchange.print) << dialogue.name << ", step " << index;
            EXPECT_EQ(described(step.request), described(exchange.request))
                << dialogue.name << ", step " << index;
        }
        const quorvel::RunResult& result = run.result();
        EXPECT_EQ(quorvel::exit_status(result.outcome), dialogue.result.status) << dialogue.name;
        EXPECT_EQ(result.outcome, dialogue.result.outcome) << dialogue.name;
        EXPECT_EQ(quorvel::last_line(result, dialogue.path.value_or("")), dialogue.result.last_line)
            << dialogue.name;
        EXPECT_EQ(result.cleared, dialogue.result.cleared) << dialogue.name;
        EXPECT_EQ(result.system_error, dialogue.result.system_error) << dialogue.name;
    }
}

// How a door reads: the least it must, all it may, or from halfway between.
enum class Door { least, most, between };
constexpr std::array<Door, 3> doors{Door::least, Door::most, Door::between};

std::string name_of(Door door) {
    switch (door) {
        case Door::least:
            return "reading the least";
        case Door::most:
            return "reading all it may";
        case Door::between:
            return "reading from between";
    }
    return {};
}

// A file in memory, which a run is carried out on as a door carries it out: what the run asked
// for and what the door read, in order.
struct MemoryFile {
    explicit MemoryFile(Bytes file) : bytes(std::move(file)) {}

    Bytes bytes;
    std::vector<Read> asked;
    std::vector<ByteRange> reads;
    std::string out;
};

quorvel::RunResult drive(MemoryFile& file, Door door = Door::least) {
    FixRun run("x.gba");
    const quorvel::Overloaded carry_out{
        [&](Open) { return run.opened(OpenResult::opened); },
        [&](TellState) {
            return run.state_is(FileState{file.bytes.size(), 1});
        },
        [&](const Read& read) {
            file.asked.push_back(read);
            const std::uint64_t from = door == Door::least ? read.range.offset
                                       : door == Door::most
                                           ? read.read_from
                                           : read.read_from + (read.range.offset - read.read_from) / 2;
            const std::size_t start = std::min(static_cast<std::size_t>(from), file.bytes.size());
            const auto end = static_cast<std::size_t>(read.range.offset + read.range.length);
            const std::size_t got = std::min(end, file.bytes.size()) - start;
            file.reads.push_back({from, got});
            return run.bytes_read(from, std::span{file.bytes}.subspan(start, got));
        },
        [&](const Clear& clear) {
            std::fill_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(clear.range.offset),
                        clear.range.length, 0);
            return run.cleared(true);
        },
        [](End) { return Step{}; },  // not reached: the loop ends first
    };
    for (Step step = run.start();;) {
        file.out += step.print;
        if (std::holds_alternative<End>(step.request)) {
            return run.result();
        }
        step = std::visit(carry_out, step.request);
    }
}

// Where each of a door's reads of a 16 MiB image of 0xFF begins, counted back from the end.
std::vector<std::size_t> read_starts(Door door) {
    MemoryFile file(Bytes(quorvel::max_image_size, 0xFF));
    drive(file, door);
    std::vector<std::size_t> starts;
    for (const ByteRange& read : file.reads) {
        starts.push_back(quorvel::max_image_size - static_cast<std::size_t>(read.offset));
    }
    return starts;
}

// Runs that end just before, at and just after where one of the door's reads meets the next, up
// to 4 MiB and the last one, and a few others.
std::vector<std::size_t> runs_at_read_edges(Door door, std::size_t body) {
    std::vector<std::size_t> runs = {0, 1, 600, quorvel::max_image_size - body};
    const std::vector<std::size_t> starts = read_starts(door);
    for (const std::size_t start : starts) {
        if (start <= 4 * quorvel::longest_piece || start == starts.back()) {
            runs.insert(runs.end(), {start - 1, start});
            if (start < quorvel::max_image_size) {
                runs.push_back(start + 1);
            }
        }
    }
    return runs;
}

// The image is read backwards from its end, however the door reads: a run that ends just before,
// at or just after where one read meets the next is found whole, with the byte before it, and
// nothing is read before the read that holds that byte. The least a door must read is 64 KiB,
// then 64 KiB, 128 KiB, 256 KiB, 512 KiB, then 1 MiB each, none longer; no read is longer than
// the largest.
TEST(FixRun, ReadsFromTheEndOnlyAsFarAsTheRunGoes) {
    const std::size_t size = quorvel::max_image_size;
    for (const Door door : doors) {
        for (const std::size_t run : runs_at_read_edges(door, 100)) {
            MemoryFile file(bytes_of(size - run, 0x42, run));
            EXPECT_EQ(quorvel::exit_status(drive(file, door).outcome), quorvel::exit_ok) << run;
            // As it was up to the run, zeros from there.
            const auto run_start = file.bytes.begin() + static_cast<std::ptrdiff_t>(size - run);
            EXPECT_TRUE(
                std::all_of(file.bytes.begin(), run_start, [](unsigned char byte) { return byte == 0x42; }) &&
                std::all_of(run_start, file.bytes.end(), [](unsigned char byte) { return byte == 0x00; }))
                << name_of(door) << ", a run of " << run;
            // Each read ends where the one after it began; the first asks for one byte beyond the
            // end, which must not be there.
            std::size_t end = size;
            for (std::size_t index = 0; index < file.reads.size(); ++index) {
                const auto [offset, length] = file.reads[index];
                const Read& asked = file.asked[index];
                EXPECT_EQ(asked.range.offset + asked.range.length, end + (index == 0 ? 1 : 0))
                    << name_of(door) << ", a run of " << run << ", read " << index;
                EXPECT_EQ(offset + length, end)
                    << name_of(door) << ", a run of " << run << ", read " << index;
                EXPECT_LE(length, quorvel::largest_read)
                    << name_of(door) << ", a run of " << run << ", read " << index;
                end = static_cast<std::size_t>(offset);
            }
            // The last read holds the byte before the run, or the image's first.
            const std::size_t before_run = run < size ? size - run - 1 : 0;
            EXPECT_LE(file.reads.back().offset, before_run) << name_of(door) << ", a run of " << run;
            EXPECT_GT(file.reads.back().offset + file.reads.back().length, before_run)
                << name_of(door) << ", a run of " << run;
        }
    }
    std::vector<std::size_t> least;
    for (const ByteRange& read : [] {
             MemoryFile file(Bytes(8 * quorvel::longest_piece, 0xFF));
             drive(file);
             return file.reads;
         }()) {
        least.push_back(read.length);
    }
    least.resize(7);
    EXPECT_EQ(least, (std::vector<std::size_t>{piece, piece, 2 * piece, 4 * piece, 8 * piece, mib, mib}));
}

// However a door reads, it reads at most a quarter of the run more than the run, the byte beyond
// the end and the longest piece, and nothing before the first piece until it was all 0xFF: an
// image with a short run is read in one read of 64 KiB and a byte.
TEST(FixRun, ReadsAQuarterOfTheRunAndTheLongestPieceMoreAtMost) {
    // 16 MiB images, so that there is always more to read ahead than the run.
    const std::size_t size = quorvel::max_image_size;
    for (const Door door : doors) {
        for (const std::size_t run : runs_at_read_edges(door, 100)) {
            MemoryFile file(bytes_of(size - run, 0x42, run));
            ASSERT_EQ(quorvel::exit_status(drive(file, door).outcome), quorvel::exit_ok) << run;
            const std::uint64_t read = size - file.reads.back().offset + 1;
            EXPECT_LE(read, run + run / 4 + quorvel::longest_piece)
                << name_of(door) << ", a run of " << run << ": " << read << " bytes read";
            if (run < piece) {
                EXPECT_EQ(file.reads.size(), 1U) << name_of(door) << ", a run of " << run;
                EXPECT_EQ(read, piece + 1) << name_of(door) << ", a run of " << run;
            } else if (door == Door::most) {
                // Once the first piece was all 0xFF, the door may read ahead of the next.
                ASSERT_GE(file.asked.size(), 2U) << "a run of " << run;
                EXPECT_LT(file.asked[1].read_from, file.asked[1].range.offset) << "a run of " << run;
            }
        }
    }
}

// Each read of a door that reads all it may, from the second on, reaches back as far as the bound
// allows once all it read before is known to be 0xFF: a quarter more than that and the longest
// piece, the byte beyond the end in it. So a long run costs the fewest reads the bound allows: a
// run as long as the largest image, ten.
TEST(FixRun, ADoorReadingAllItMayReadsAsFewTimesAsTheBoundAllows) {
    const std::size_t size = quorvel::max_image_size;
    for (const std::size_t run : {size, size - 100, std::size_t{5} * 1024 * 1024, std::size_t{2} << 20}) {
        MemoryFile file(bytes_of(size - run, 0x42, run));
        ASSERT_EQ(quorvel::exit_status(drive(file, Door::most).outcome), quorvel::exit_ok) << run;
        const auto& reads = file.reads;
        ASSERT_GE(reads.size(), 2U) << "a run of " << run;
        for (std::size_t index = 1; index < reads.size(); ++index) {
            EXPECT_EQ(size - reads[index].offset,
                      std::min<std::uint64_t>(size, may_read(size - reads[index - 1].offset)))
                << "a run of " << run << ", read " << index << " of " << reads.size();
        }
        if (run == size) {
            EXPECT_LE(reads.size(), 10U);
        }
    }
}

// An image all of 0xFF is cleared whole, however long and however read: where its first byte
// falls in a read, the first read alone (a piece then starts at byte 1).
TEST(FixRun, ClearsAnImageAllOf0xFFWhole) {
    for (const std::size_t size :
         {std::size_t{1}, piece - 1, piece, piece + 1, 2 * piece + 1, mib + 1, quorvel::max_image_size}) {
        for (const Door door : doors) {
            MemoryFile file(Bytes(size, 0xFF));
            const quorvel::RunResult result = drive(file, door);
            EXPECT_EQ(result.outcome, Outcome::removed) << name_of(door) << ", " << size << " bytes";
            EXPECT_EQ(result.cleared, (ByteRange{0, size})) << name_of(door) << ", " << size << " bytes";
            EXPECT_TRUE(std::all_of(file.bytes.begin(), file.bytes.end(),
                                    [](unsigned char byte) { return byte == 0; }))
                << name_of(door) << ", " << size << " bytes";
        }
    }
}

TEST(FixRun, PrintsOneDotForEachStartedBlockOf256ClearedBytes) {
    for (const auto& [run, dots] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {256, 1}, {257, 2}, {600, 3}, {quorvel::max_image_size, 65536}}) {
        const std::size_t body = run < quorvel::max_image_size ? 10 : 0;
        MemoryFile file(bytes_of(body, 0x42, run));
        EXPECT_EQ(quorvel::exit_status(drive(file).outcome), quorvel::exit_ok);
        EXPECT_EQ(file.out, "Opened x.gba for fixing...\nOpened ROM size = " + std::to_string(body + run) +
                                ", " + std::to_string((body + run) * 8 / 1048576) + "MBIT\n" +
                                std::string(dots, '.') + "\nRemoved " + std::to_string(run) +
                                " FFs from ROM\n")
            << run << " bytes";
    }
}

}  // namespace
