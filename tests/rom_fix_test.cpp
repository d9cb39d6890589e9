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

std::vector<unsigned char> bytes_of(std::size_t body_size, unsigned char body, std::size_t ff_tail) {
    std::vector<unsigned char> image(body_size, body);
    image.insert(image.end(), ff_tail, 0xFF);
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
                                     std::to_string(read.range.offset) + ", ahead from " +
                                     std::to_string(read.read_ahead_from);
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
std::function<Step(FixRun&)> read(Bytes bytes) {
    return [bytes = std::move(bytes)](FixRun& run) { return run.piece_read(std::span{bytes}); };
}
Step read_fails(FixRun& run) { return run.piece_read(std::nullopt); }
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
    const auto fixed = [](std::uint64_t start, std::size_t run) {
        return Ending{0, Outcome::removed, "Removed " + std::to_string(run) + " FFs from ROM\n",
                      ByteRange{start, run}, 0};
    };
    // A run of three after ten other bytes, as far as reading it: the state is asked again.
    const std::vector<Exchange> thirteen = {
        {start, "", Open{}},
        {open_ok, opened, TellState{}},
        {state(13), "", Read{{0, 14}, 0}},
        {read({1, 2, 3, 4, 5, 6, 0xFF, 8, 9, 10, 0xFF, 0xFF, 0xFF}), "", TellState{}},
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
          {read({}), "Opened ROM size = 0, 0MBIT\nNothing changed, file is ok\n", End{}}},
         {0, Outcome::nothing_changed, "Nothing changed, file is ok\n", std::nullopt, 0}},
        // An 0xFF followed by other bytes is not the run.
        {"no run",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(5), "", Read{{0, 6}, 0}},
          {read({0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
           "Opened ROM size = 5, 0MBIT\n\nNothing changed, file is ok\n", End{}}},
         {0, Outcome::nothing_changed, "Nothing changed, file is ok\n", std::nullopt, 0}},
        {"a run of three", "x.gba",
         then(thirteen, {{state(13), "Opened ROM size = 13, 0MBIT\n.\n", Clear{{10, 3}}},
                         {[](FixRun& run) { return run.cleared(true); }, "Removed 3 FFs from ROM\n", End{}}}),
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
          {read({1, 2, 3, 4, 5, 6, 0xFF, 8, 9, 10, 0xFF, 0xFF, 0xFF}), "", TellState{}},
          {state(13, 7, false), cant_read, End{}}},
         read_failed},
        {"its state can't be had again", "x.gba",
         then(thirteen, {{[](FixRun& run) { return run.state_is(std::nullopt); }, cant_read, End{}}}),
         read_failed},
        {"the read fails",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13), "", Read{{0, 14}, 0}},
          {read_fails, cant_read, End{}}},
         read_failed},
        // The file ended before its size: it shrank, or its size is not its own.
        {"a piece shorter than asked",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13), "", Read{{0, 14}, 0}},
          {read(ffs(12)), cant_read, End{}}},
         read_failed},
        // The file goes on past its size: it grew, or its size is not its own.
        {"a byte past the size",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(13), "", Read{{0, 14}, 0}},
          {read(ffs(14)), cant_read, End{}}},
         read_failed},
        // Where the first piece meets the second: its byte beyond the end is asked for the first
        // piece only, and the second is the rest of the image.
        {"a run across where the first piece meets the second",
         "x.gba",
         {{start, "", Open{}},
          {open_ok, opened, TellState{}},
          {state(piece + 10), "", Read{{10, piece + 1}, 10}},
          {read(ffs(piece)), "", Read{{0, 10}, 0}},
          {read({1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "", TellState{}},
          {state(piece + 10), "Opened ROM size = 65546, 0MBIT\n" + std::string(257, '.') + "\n",
           Clear{{5, piece + 5}}},
          {[](FixRun& run) { return run.cleared(true); }, "Removed 65541 FFs from ROM\n", End{}}},
         fixed(5, piece + 5)},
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

// A file in memory, which a run is carried out on as a door carries it out: every piece noted,
// how far back the run let the door read ahead, and the reads of a door that reads all it may
// whenever it is asked for a byte it has not read.
struct MemoryFile {
    explicit MemoryFile(Bytes file) : bytes(std::move(file)) {}

    Bytes bytes;
    std::vector<ByteRange> reads;  // the pieces the run asked for, in order
    std::uint64_t lowest_read_ahead = UINT64_MAX;
    std::vector<ByteRange> reads_ahead;  // such a door's reads, in order
    std::string out;
};

quorvel::RunResult drive(MemoryFile& file) {
    FixRun run("x.gba");
    std::uint64_t door_has_from = UINT64_MAX;
    const quorvel::Overloaded carry_out{
        [&](Open) { return run.opened(OpenResult::opened); },
        [&](TellState) {
            return run.state_is(FileState{file.bytes.size(), 1});
        },
        [&](const Read& read) {
            file.reads.push_back(read.range);
            file.lowest_read_ahead = std::min(file.lowest_read_ahead, read.read_ahead_from);
            if (read.range.offset < door_has_from) {
                const std::uint64_t top = std::min(door_has_from, read.range.offset + read.range.length);
                file.reads_ahead.push_back(
                    {read.read_ahead_from, static_cast<std::size_t>(top - read.read_ahead_from)});
                door_has_from = read.read_ahead_from;
            }
            const std::size_t from = std::min(static_cast<std::size_t>(read.range.offset), file.bytes.size());
            const std::size_t got = std::min(read.range.length, file.bytes.size() - from);
            return run.piece_read(std::span{file.bytes}.subspan(from, got));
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

// Where each piece of a 16 MiB image of 0xFF begins, counted back from the end.
std::vector<std::size_t> piece_starts() {
    MemoryFile file(Bytes(quorvel::max_image_size, 0xFF));
    drive(file);
    std::vector<std::size_t> starts;
    for (const ByteRange& read : file.reads) {
        starts.push_back(quorvel::max_image_size - static_cast<std::size_t>(read.offset));
    }
    return starts;
}

// Runs that end just before, at and just after where one piece meets the next, up to 4 MiB and
// the last one, and a few others.
std::vector<std::size_t> runs_at_piece_edges(std::size_t body) {
    std::vector<std::size_t> runs = {0, 1, 600, quorvel::max_image_size - body};
    const std::vector<std::size_t> starts = piece_starts();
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

// The pieces are read backwards from the end: 64 KiB, then 128 KiB, 256 KiB, 512 KiB, then 1 MiB
// each, none longer. A run that ends just before, at or just after where one piece meets the
// next is found whole, with the byte before it, and nothing is read before the piece that holds
// that byte.
TEST(FixRun, ReadsFromTheEndOnlyAsFarAsTheRunGoes) {
    const std::size_t size = quorvel::max_image_size;
    for (const std::size_t run : runs_at_piece_edges(100)) {
        MemoryFile file(bytes_of(size - run, 0x42, run));
        EXPECT_EQ(quorvel::exit_status(drive(file).outcome), quorvel::exit_ok) << run;
        Bytes fixed = bytes_of(size - run, 0x42, 0);
        fixed.resize(size, 0x00);
        EXPECT_EQ(file.bytes, fixed) << "a run of " << run;
        // Each piece ends where the one after it began; the first asks for one byte beyond the
        // end, which must not be there.
        std::size_t end = size;
        for (std::size_t index = 0; index < file.reads.size(); ++index) {
            const auto [offset, length] = file.reads[index];
            EXPECT_EQ(offset + length, end + (index == 0 ? 1 : 0))
                << "a run of " << run << ", read " << index;
            EXPECT_LE(length, quorvel::largest_read) << "a run of " << run << ", read " << index;
            end = static_cast<std::size_t>(offset);
        }
        // The last piece holds the byte before the run, or the image's first.
        const std::size_t before_run = run < size ? size - run - 1 : 0;
        EXPECT_LE(file.reads.back().offset, before_run) << "a run of " << run;
        EXPECT_GT(file.reads.back().offset + file.reads.back().length, before_run) << "a run of " << run;
    }
}

// A door that reads ahead as far as the run lets it reads at most a quarter of the run more than
// the run, the byte beyond the end and the longest piece, and never below the piece it is
// asked for until the first piece was all 0xFF: an image with a short run is read in one piece,
// as by a door that never reads ahead.
TEST(FixRun, ReadAheadIsAQuarterOfTheRunAndTheLongestPieceAtMost) {
    // 16 MiB images, so that there is always more to read ahead than the run.
    for (const std::size_t run : runs_at_piece_edges(100)) {
        const std::size_t size = quorvel::max_image_size;
        MemoryFile file(bytes_of(size - run, 0x42, run));
        ASSERT_EQ(quorvel::exit_status(drive(file).outcome), quorvel::exit_ok) << run;
        const std::uint64_t lowest = std::min(file.lowest_read_ahead, file.reads.back().offset);
        const std::uint64_t read = size - lowest + 1;
        EXPECT_LE(read, run + run / 4 + quorvel::longest_piece)
            << "a run of " << run << ": " << read << " bytes read";
        if (run < piece) {
            EXPECT_EQ(file.lowest_read_ahead, file.reads.front().offset)
                << "a run of " << run << ": read ahead";
        } else {
            // Once the first piece was all 0xFF, the door may read ahead of the next.
            ASSERT_GE(file.reads.size(), 2U) << "a run of " << run;
            EXPECT_LT(file.lowest_read_ahead, file.reads[1].offset)
                << "a run of " << run << ": not read ahead";
        }
        // As far as a run of 0xFF as long as the image lets a door read, in the end.
        if (run == size - 100) {
            EXPECT_EQ(lowest, 0U);
        }
    }
}

// Each read of a door that reads all it may, from the third on, reaches back as far as the bound
// allows once all it read before is known to be 0xFF: a quarter more than that and the longest
// piece, the byte beyond the end in it. So a long run costs the fewest reads the bound allows.
TEST(FixRun, ADoorReadingAllItMayReadsAsFewTimesAsTheBoundAllows) {
    const std::size_t size = quorvel::max_image_size;
    for (const std::size_t run : {size, size - 100, std::size_t{5} * 1024 * 1024, std::size_t{2} << 20}) {
        MemoryFile file(bytes_of(size - run, 0x42, run));
        ASSERT_EQ(quorvel::exit_status(drive(file).outcome), quorvel::exit_ok) << run;
        const auto& reads = file.reads_ahead;
        ASSERT_GE(reads.size(), 3U) << "a run of " << run;
        for (std::size_t index = 2; index < reads.size(); ++index) {
            const std::uint64_t known = size - reads[index - 1].offset;
            EXPECT_EQ(size - reads[index].offset,
                      std::min<std::uint64_t>(size, known + known / 4 + quorvel::longest_piece - 1))
                << "a run of " << run << ", read " << index << " of " << reads.size();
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
