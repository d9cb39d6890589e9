#include "rom_fix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using quorvel::trailing_ff_length;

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

// A file in memory and a console. Every read is noted, and every step can be made to fail; the
// file can say it has another size than the bytes it holds.
class FakeFile final : public quorvel::ImageFile, public quorvel::Console {
public:
    explicit FakeFile(std::vector<unsigned char> file) : bytes(std::move(file)) {}

    quorvel::OpenResult open() override { return opens; }
    std::optional<quorvel::FileState> state() override {
        if (!size_is_known) {
            return std::nullopt;
        }
        return quorvel::FileState{said_size.value_or(bytes.size()), modified};
    }
    std::ptrdiff_t read_at(std::span<unsigned char> into, std::uint64_t offset) override {
        reads.push_back({static_cast<std::size_t>(offset), into.size()});
        if (!reads_ok) {
            return -1;
        }
        const std::size_t from = std::min(static_cast<std::size_t>(offset), bytes.size());
        const std::size_t got = std::min(into.size(), bytes.size() - from);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), got, into.begin());
        if (reads.size() == 1 && after_first_read) {
            after_first_read(*this);
        }
        return static_cast<std::ptrdiff_t>(got);
    }
    bool clear(std::uint64_t offset, std::size_t length) override {
        ++writes;
        if (!writes_ok) {
            return false;
        }
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, 0x00);
        written_offset = static_cast<std::size_t>(offset);
        written_size = length;
        return true;
    }
    void print(std::string_view text) override { out += text; }

    struct Read {
        std::size_t offset;
        std::size_t length;
    };

    std::vector<unsigned char> bytes;
    quorvel::OpenResult opens = quorvel::OpenResult::opened;
    bool size_is_known = true;
    std::optional<std::uint64_t> said_size;  // wider than size_t on 32-bit systems
    std::uint64_t modified = 1;
    // Another program's change to the file, once its first piece has been read.
    void (*after_first_read)(FakeFile&) = nullptr;
    bool reads_ok = true;
    bool writes_ok = true;
    std::vector<Read> reads;
    int writes = 0;
    std::size_t written_offset = 0;
    std::size_t written_size = 0;
    std::string out;
};

TEST(FixRom, WritesOnlyTheClearedRunAndReportsItAfterTheWrite) {
    FakeFile file(bytes_of(1000, 0x42, 600));
    EXPECT_EQ(quorvel::fix_rom(file, file, "game.gba"), quorvel::exit_ok);
    EXPECT_EQ(
        file.out,
        "Opened game.gba for fixing...\nOpened ROM size = 1600, 0MBIT\n...\nRemoved 600 FFs from ROM\n");
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(file.written_offset, 1000U);
    EXPECT_EQ(file.written_size, 600U);
    std::vector<unsigned char> fixed = bytes_of(1000, 0x42, 0);
    fixed.resize(1600, 0x00);
    EXPECT_EQ(file.bytes, fixed);
}

TEST(FixRom, EachFailureHasItsLineAndLeavesTheFileAsItWas) {
    const std::vector<unsigned char> image = bytes_of(10, 0x42, 3);
    struct Case {
        const char* name;
        void (*arrange)(FakeFile&);
        std::vector<unsigned char> file;
        std::string out;
        int status;
        int writes;
    };
    const std::string opened = "Opened x.gba for fixing...\n";
    const std::string cant_read = opened + "cant read file x.gba\n";
    const Case cases[] = {
        {"open fails", [](FakeFile& f) { f.opens = quorvel::OpenResult::failed; }, image,
         "cant open file x.gba\n", 1, 0},
        // Standard output is the image: any line would be written into it.
        {"the file is the program's own output",
         [](FakeFile& f) { f.opens = quorvel::OpenResult::is_own_output; }, image, "", 1, 0},
        {"its size can't be had", [](FakeFile& f) { f.size_is_known = false; }, image, cant_read, 1, 0},
        {"read fails", [](FakeFile& f) { f.reads_ok = false; }, image, cant_read, 1, 0},
        // As /proc/self/mem: its size is 0, and reading it fails.
        {"size 0 and read fails", [](FakeFile& f) { f.reads_ok = false; }, {}, cant_read, 1, 0},
        {"too large", [](FakeFile&) {}, bytes_of(quorvel::max_image_size, 0x42, 1),
         opened + "ROM larger than 128MBIT, nothing changed\n", 1, 0},
        // The file ended before its size: it shrank, or its size is not its own.
        {"shorter than its size", [](FakeFile& f) { f.said_size = 20; }, image, cant_read, 1, 0},
        {"shorter than its size by one byte", [](FakeFile& f) { f.said_size = 14; }, image, cant_read, 1, 0},
        // The file goes on past its size: it grew, or its size is not its own.
        {"longer than its size", [](FakeFile& f) { f.said_size = 12; }, image, cant_read, 1, 0},
        // As /proc/self/oom_score_adj: its size is 0, and it has bytes.
        {"size 0 with bytes", [](FakeFile& f) { f.said_size = 0; }, image, cant_read, 1, 0},
        {"longer than a size of 16 MiB", [](FakeFile& f) { f.said_size = quorvel::max_image_size; },
         bytes_of(quorvel::max_image_size, 0x42, 1), cant_read, 1, 0},
        {"write, store or close fails", [](FakeFile& f) { f.writes_ok = false; }, image,
         opened + "Opened ROM size = 13, 0MBIT\n.\ncant write file x.gba\n", 1, 1},
        {"empty",
         [](FakeFile&) {},
         {},
         opened + "Opened ROM size = 0, 0MBIT\nNothing changed, file is ok\n",
         0,
         0},
        {"no trailing FF", [](FakeFile&) {}, bytes_of(10, 0x42, 0),
         opened + "Opened ROM size = 10, 0MBIT\n\nNothing changed, file is ok\n", 0, 0},
    };
    for (const Case& c : cases) {
        FakeFile file(c.file);
        c.arrange(file);
        EXPECT_EQ(quorvel::fix_rom(file, file, "x.gba"), c.status) << c.name;
        EXPECT_EQ(file.out, c.out) << c.name;
        EXPECT_EQ(file.bytes, c.file) << c.name;
        EXPECT_EQ(file.writes, c.writes) << c.name;
    }
}

// Another program cuts the file short, makes it longer or writes it while its pieces are read:
// clearing the run found would put zeros where the run no longer is, or grow the file again.
TEST(FixRom, AFileChangedWhileItIsReadIsCantReadAndNothingIsWritten) {
    struct Case {
        const char* name;
        void (*change)(FakeFile&);
    };
    const Case cases[] = {
        {"cut short", [](FakeFile& f) { f.bytes.resize(f.bytes.size() - 4); }},
        {"grown",
         [](FakeFile& f) {
             f.bytes.insert(f.bytes.end(), {'T', 'A', 'I', 'L'});
         }},
        {"written, its size the same", [](FakeFile& f) { f.modified = 2; }},
    };
    for (const std::size_t body : {std::size_t{0}, std::size_t{100}}) {
        for (const Case& c : cases) {
            // A run of several pieces, and one of a single piece.
            for (const std::size_t run : {quorvel::max_image_size - body, std::size_t{600}}) {
                FakeFile file(bytes_of(body, 0x42, run));
                file.after_first_read = c.change;
                EXPECT_EQ(quorvel::fix_rom(file, file, "x.gba"), quorvel::exit_failed)
                    << c.name << ", run " << run;
                EXPECT_EQ(file.out, "Opened x.gba for fixing...\ncant read file x.gba\n")
                    << c.name << ", run " << run;
                EXPECT_EQ(file.writes, 0) << c.name << ", run " << run;
            }
        }
    }
    // Nothing is written to an image that does not end in 0xFF, whatever happens to it then.
    FakeFile clean(bytes_of(100, 0x42, 0));
    clean.after_first_read = cases[0].change;
    EXPECT_EQ(quorvel::fix_rom(clean, clean, "x.gba"), quorvel::exit_ok);
    EXPECT_EQ(clean.writes, 0);
}

TEST(FixRom, RefusesAFileLargerThan16MiBBeforeReadingAnyOfIt) {
    FakeFile file({0xFF});
    file.said_size = std::uint64_t{4} << 30;
    EXPECT_EQ(quorvel::fix_rom(file, file, "x.gba"), quorvel::exit_failed);
    EXPECT_EQ(file.out, "Opened x.gba for fixing...\nROM larger than 128MBIT, nothing changed\n");
    EXPECT_TRUE(file.reads.empty()) << file.reads.size() << " reads";
}

// The pieces are read backwards from the end: 64 KiB, then 128 KiB, 256 KiB, 512 KiB, then 1 MiB
// each. A run that ends just before, at or just after where one piece meets the next is found
// whole, with the byte before it, and nothing is read before the piece that holds that byte.
TEST(FixRom, ReadsFromTheEndOnlyAsFarAsTheRunGoes) {
    constexpr std::size_t body = 100;
    // Where each piece begins, counted back from the end.
    std::vector<std::size_t> piece_starts;
    for (std::size_t from_end = 0, piece = quorvel::first_piece; from_end + piece < quorvel::max_image_size;
         piece = std::min(piece * 2, quorvel::longest_piece)) {
        from_end += piece;
        piece_starts.push_back(from_end);
    }
    // The pieces read to reach the byte this far back from the end.
    const auto pieces_to_reach = [&](std::size_t from_end) {
        return static_cast<std::size_t>(std::lower_bound(piece_starts.begin(), piece_starts.end(), from_end) -
                                        piece_starts.begin()) +
               1;
    };
    std::vector<std::size_t> runs = {0, 1, 600, quorvel::max_image_size - body};
    for (const std::size_t start : piece_starts) {
        if (start <= 4 * quorvel::longest_piece || start == piece_starts.back()) {
            runs.insert(runs.end(), {start - 1, start, start + 1});
        }
    }

    for (const std::size_t run : runs) {
        FakeFile file(bytes_of(body, 0x42, run));
        const std::size_t size = body + run;
        EXPECT_EQ(quorvel::fix_rom(file, file, "x.gba"), quorvel::exit_ok) << run;
        std::vector<unsigned char> fixed = bytes_of(body, 0x42, 0);
        fixed.resize(size, 0x00);
        EXPECT_EQ(file.bytes, fixed) << "a run of " << run;
        ASSERT_EQ(file.reads.size(), pieces_to_reach(run + 1)) << "a run of " << run;
        // Each piece ends where the one after it began; the first asks for one byte beyond the
        // end, which must not be there.
        std::size_t end = size;
        for (std::size_t index = 0; index < file.reads.size(); ++index) {
            const auto [offset, length] = file.reads[index];
            EXPECT_EQ(offset + length, end + (index == 0 ? 1 : 0))
                << "a run of " << run << ", read " << index;
            end = offset;
        }
    }
}

TEST(FixRom, PrintsOneDotForEachStartedBlockOf256ClearedBytes) {
    for (const auto& [run, dots] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {256, 1}, {257, 2}, {600, 3}, {quorvel::max_image_size, 65536}}) {
        const std::size_t body = run < quorvel::max_image_size ? 10 : 0;
        FakeFile file(bytes_of(body, 0x42, run));
        EXPECT_EQ(quorvel::fix_rom(file, file, "x.gba"), quorvel::exit_ok);
        EXPECT_EQ(file.out, "Opened x.gba for fixing...\nOpened ROM size = " + std::to_string(body + run) +
                                ", " + std::to_string((body + run) * 8 / 1048576) + "MBIT\n" +
                                std::string(dots, '.') + "\nRemoved " + std::to_string(run) +
                                " FFs from ROM\n")
            << run << " bytes";
    }
}

}  // namespace
