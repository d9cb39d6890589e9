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

using quorvel::clear_trailing_ff;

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
TEST_P(TrailingRun, ClearsExactlyTheRunThatEndsTheImage) {
    const auto [body_size, ff_tail] = GetParam();
    std::vector<unsigned char> image = bytes_of(body_size, 0x5A, ff_tail);
    if (body_size > 2) {
        image[1] = 0xFF;  // an 0xFF followed by other bytes is never touched
    }
    std::vector<unsigned char> expected = image;
    std::fill(expected.end() - static_cast<std::ptrdiff_t>(ff_tail), expected.end(), 0x00);

    EXPECT_EQ(clear_trailing_ff(image), static_cast<std::int32_t>(ff_tail));
    EXPECT_EQ(image, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TrailingRun,
                         ::testing::Values(TrailCase{0, 0}, TrailCase{5, 0}, TrailCase{5, 1}, TrailCase{9, 7},
                                           TrailCase{9, 8}, TrailCase{9, 9}, TrailCase{3, 15},
                                           TrailCase{16, 16}, TrailCase{1, 17}, TrailCase{0, 1},
                                           TrailCase{0, 7}, TrailCase{0, 8}, TrailCase{0, 9},
                                           TrailCase{0, 64}, TrailCase{100, 600}));

// Padded images are mostly 0xFF. One other byte breaks a long run of them: the cleared run is
// what follows it, wherever it falls against the 8-byte words and 64-byte blocks the scan steps
// back over, and wherever the image starts in memory.
TEST(TrailingRun, EndsJustAfterTheLastOtherByteWhereverItFalls) {
    constexpr std::size_t big = std::size_t{1} << 20;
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
    images.push_back({big + 5, {0, 1, 7, 8, 63, 64, 65, big / 2, big - 1, big + 4}});

    for (const Image& shape : images) {
        for (const std::size_t alignment : std::array<std::size_t, 4>{0, 1, 3, 8}) {
            for (const unsigned char other : std::array<unsigned char, 3>{0x00, 0xFE, 0x7F}) {
                for (const std::size_t at : shape.breaks) {
                    std::vector<unsigned char> memory(alignment + shape.size, 0xFF);
                    const std::span<unsigned char> image{memory.data() + alignment, shape.size};
                    image[at] = other;

                    const std::int32_t cleared = clear_trailing_ff(image);

                    const auto rest = static_cast<std::ptrdiff_t>(at + 1);
                    const bool right = cleared == static_cast<std::int32_t>(shape.size - at - 1) &&
                                       std::count(image.begin(), image.begin() + rest, 0xFF) == rest - 1 &&
                                       image[at] == other &&
                                       std::all_of(image.begin() + rest, image.end(),
                                                   [](unsigned char byte) { return byte == 0x00; });
                    if (!right) {
                        ADD_FAILURE()
                            << shape.size << " bytes of 0xFF at alignment " << alignment << " but 0x"
                            << std::hex << int{other} << std::dec << " at " << at << ": cleared " << cleared;
                        return;
                    }
                }
            }
        }
    }
}

TEST(TrailingRun, StopsAtTheImageStartEvenWhenMemoryBeforeItIsFF) {
    std::vector<unsigned char> memory(40, 0xFF);
    const std::span<unsigned char> image{memory.data() + 13, 20};

    EXPECT_EQ(clear_trailing_ff(image), 20);
    for (std::size_t offset = 0; offset < memory.size(); ++offset) {
        const bool inside = offset >= 13 && offset < 33;
        EXPECT_EQ(memory[offset], inside ? 0x00 : 0xFF) << "offset " << offset;
    }
}

TEST(TrailingRun, ClearsAWholeMaximumSizeImage) {
    std::vector<unsigned char> image(quorvel::max_image_size, 0xFF);
    EXPECT_EQ(clear_trailing_ff(image), 16777216);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](unsigned char byte) { return byte == 0; }));
}

TEST(Megabits, AreWholeAndRoundedDown) {
    EXPECT_EQ(quorvel::whole_megabits(0), 0);
    EXPECT_EQ(quorvel::whole_megabits(131071), 0);
    EXPECT_EQ(quorvel::whole_megabits(131072), 1);
    EXPECT_EQ(quorvel::whole_megabits(4 * 1048576 - 1), 31);
    EXPECT_EQ(quorvel::whole_megabits(4 * 1048576), 32);
    EXPECT_EQ(quorvel::whole_megabits(16777216), 128);
}

// A file in memory, with a buffer and a console, whose every step can be made to fail.
class FakeHost final : public quorvel::ImageFile, public quorvel::RomHost {
public:
    explicit FakeHost(std::vector<unsigned char> file) : file(std::move(file)) {}

    quorvel::OpenResult open() override { return opens; }
    std::span<unsigned char> image_buffer() override {
        return has_memory ? std::span<unsigned char>{buffer} : std::span<unsigned char>{};
    }
    quorvel::ReadResult read_image(std::span<unsigned char> into) override {
        if (!reads) {
            return {quorvel::ReadResult::Kind::failed, 0};
        }
        if (file.size() > into.size()) {
            return {quorvel::ReadResult::Kind::too_large, 0};
        }
        std::copy(file.begin(), file.end(), into.begin());
        return {quorvel::ReadResult::Kind::image, file.size()};
    }
    bool write_back(std::span<const unsigned char> bytes, std::size_t offset) override {
        ++writes;
        if (!writes_ok) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        written_offset = offset;
        written_size = bytes.size();
        return true;
    }
    void print(std::string_view text) override { out += text; }

    std::vector<unsigned char> file;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(quorvel::max_image_size);
    quorvel::OpenResult opens = quorvel::OpenResult::opened;
    bool has_memory = true;
    bool reads = true;
    bool writes_ok = true;
    int writes = 0;
    std::size_t written_offset = 0;
    std::size_t written_size = 0;
    std::string out;
};

TEST(FixRom, WritesOnlyTheClearedRunAndReportsItAfterTheWrite) {
    FakeHost host(bytes_of(1000, 0x42, 600));
    EXPECT_EQ(quorvel::fix_rom(host, host, "game.gba"), quorvel::exit_ok);
    EXPECT_EQ(
        host.out,
        "Opened game.gba for fixing...\nOpened ROM size = 1600, 0MBIT\n...\nRemoved 600 FFs from ROM\n");
    EXPECT_EQ(host.writes, 1);
    EXPECT_EQ(host.written_offset, 1000U);
    EXPECT_EQ(host.written_size, 600U);
    std::vector<unsigned char> fixed = bytes_of(1000, 0x42, 0);
    fixed.resize(1600, 0x00);
    EXPECT_EQ(host.file, fixed);
}

TEST(FixRom, EachFailureHasItsLineAndLeavesTheFileAsItWas) {
    const std::vector<unsigned char> image = bytes_of(10, 0x42, 3);
    struct Case {
        const char* name;
        void (*arrange)(FakeHost&);
        std::vector<unsigned char> file;
        std::string out;
        int status;
        int writes;
    };
    const std::string opened = "Opened x.gba for fixing...\n";
    const Case cases[] = {
        {"open fails", [](FakeHost& h) { h.opens = quorvel::OpenResult::failed; }, image,
         "cant open file x.gba\n", 1, 0},
        // Standard output is the image: any line would be written into it.
        {"the file is the program's own output",
         [](FakeHost& h) { h.opens = quorvel::OpenResult::is_own_output; }, image, "", 1, 0},
        {"no memory", [](FakeHost& h) { h.has_memory = false; }, image,
         opened + "Out of memory, nothing changed\n", 1, 0},
        {"read fails", [](FakeHost& h) { h.reads = false; }, image, opened + "cant read file x.gba\n", 1, 0},
        {"too large", [](FakeHost&) {}, bytes_of(quorvel::max_image_size, 0x42, 1),
         opened + "ROM larger than 128MBIT, nothing changed\n", 1, 0},
        {"write, store or close fails", [](FakeHost& h) { h.writes_ok = false; }, image,
         opened + "Opened ROM size = 13, 0MBIT\n.\ncant write file x.gba\n", 1, 1},
        {"empty",
         [](FakeHost&) {},
         {},
         opened + "Opened ROM size = 0, 0MBIT\nNothing changed, file is ok\n",
         0,
         0},
        {"no trailing FF", [](FakeHost&) {}, bytes_of(10, 0x42, 0),
         opened + "Opened ROM size = 10, 0MBIT\n\nNothing changed, file is ok\n", 0, 0},
    };
    for (const Case& c : cases) {
        FakeHost host(c.file);
        c.arrange(host);
        EXPECT_EQ(quorvel::fix_rom(host, host, "x.gba"), c.status) << c.name;
        EXPECT_EQ(host.out, c.out) << c.name;
        EXPECT_EQ(host.file, c.file) << c.name;
        EXPECT_EQ(host.writes, c.writes) << c.name;
    }
}

TEST(FixRom, PrintsOneDotForEachStartedBlockOf256ClearedBytes) {
    for (const auto& [run, dots] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {256, 1}, {257, 2}, {600, 3}, {quorvel::max_image_size, 65536}}) {
        const std::size_t body = run < quorvel::max_image_size ? 10 : 0;
        FakeHost host(bytes_of(body, 0x42, run));
        EXPECT_EQ(quorvel::fix_rom(host, host, "x.gba"), quorvel::exit_ok);
        EXPECT_EQ(host.out, "Opened x.gba for fixing...\nOpened ROM size = " + std::to_string(body + run) +
                                ", " + std::to_string((body + run) * 8 / 1048576) + "MBIT\n" +
                                std::string(dots, '.') + "\nRemoved " + std::to_string(run) +
                                " FFs from ROM\n")
            << run << " bytes";
    }
}

}  // namespace
