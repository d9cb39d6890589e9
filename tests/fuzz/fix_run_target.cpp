// A fuzz target: one run of the core on a file made from the input, carried out by a door the
// input makes too: reads from anywhere the run allows (the least it must, all it may, between),
// reads that fail or come back short, the file cut short, grown, rewritten or replaced at its path
// between its two looks, an open, a write or a store that fails, answers not asked for. Each
// dialogue is held to a plain model of what must come of it, worked out here from the file's bytes
// alone (its trailing run found by looking at every byte from the end): the text printed, byte for
// byte, the outcome and exit status, the one range cleared and only when the file is as it was,
// nothing read beyond what the bound allows, "Removed" only after a clear that was stored, and
// nothing asked once the run has ended.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/rom_fix.hpp"
#include "fuzz_input.hpp"

namespace {

using quorvel::ByteRange;
using quorvel::FileState;
using quorvel::FixRun;
using quorvel::Outcome;
using quorvel::Step;
using quorvel::fuzzing::FuzzInput;

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;
constexpr std::size_t largest = quorvel::max_image_size;

// What a file holds now, as its door sees it.
struct File {
    std::vector<unsigned char> bytes;
    std::uint64_t modified = 1;
    bool at_path = true;

    [[nodiscard]] FileState state() const { return {bytes.size(), modified, at_path}; }
};

// Lengths around which reads meet, whichever way a door reads: 64 KiB and 1 MiB steps, and where
// each read ends for a door that reads as far as a quarter of the run and 1 MiB more allow.
const std::vector<std::size_t>& edges() {
    static const std::vector<std::size_t> lengths = [] {
        std::vector<std::size_t> all;
        for (std::size_t length = 64 * kib; length <= mib; length += 64 * kib) {
            all.push_back(length);
        }
        for (std::size_t length = 2 * mib; length <= largest; length += mib) {
            all.push_back(length);
        }
        for (std::size_t known = 64 * kib; known < largest; known += known / 4 + mib - 1) {
            all.push_back(known);
        }
        return all;
    }();
    return lengths;
}

// A length for the file or its run, at most `most`: small, at or around where reads meet (mostly
// those up to 2 MiB, where they meet most often), or any.
std::size_t length_of(FuzzInput& in, std::size_t most) {
    static const auto up_to_2_mib =
        static_cast<std::size_t>(std::upper_bound(edges().begin(), edges().end(), 2 * mib) - edges().begin());
    std::size_t length = 0;
    const std::uint8_t how = in.byte();
    if (how < 64) {
        length = in.size_up_to(300);
    } else if (how < 224) {
        const std::size_t edge = edges()[in.size_up_to((how < 200 ? up_to_2_mib : edges().size()) - 1)];
        length = edge + in.size_up_to(6) - std::min<std::size_t>(edge, 3);
    } else {
        length = in.size_up_to(most);
    }
    return std::min(length, most);
}

// The trailing run of 0xFF, looked for from the end a block at a time, then a byte at a time.
std::size_t trailing_run(const std::vector<unsigned char>& bytes) {
    static const std::vector<unsigned char> all_ff(4096, 0xFF);
    std::size_t run = 0;
    while (bytes.size() - run >= all_ff.size() &&
           std::memcmp(bytes.data() + bytes.size() - run - all_ff.size(), all_ff.data(), all_ff.size()) ==
               0) {
        run += all_ff.size();
    }
    while (run < bytes.size() && bytes[bytes.size() - 1 - run] == 0xFF) {
        ++run;
    }
    return run;
}

std::string dots(std::size_t run) { return std::string((run + 255) / 256, '.') + "\n"; }

void require(bool holds, const char* what) {
    if (!holds) {
        // libFuzzer keeps the input that gets here.
        (void)std::fputs(what, stderr);
        (void)std::fputs("\n", stderr);
        std::abort();
    }
}

// The two texts, shown when they differ (the dots of long runs counted, not shown).
void require_same(const std::string& got, const std::string& expected, const char* what) {
    if (got == expected) {
        return;
    }
    const auto shown = [](const std::string& text) {
        std::string short_text;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t dots = text.find_first_not_of('.', at) - at;
            if (dots > 8) {
                short_text += "[" + std::to_string(dots) + " dots]";
                at += dots;
            } else {
                short_text += text[at++];
            }
        }
        return short_text;
    };
    (void)std::fprintf(stderr, "printed:\n%s\nexpected:\n%s\n", shown(got).c_str(), shown(expected).c_str());
    require(false, what);
}

// An answer of another kind than the one asked for, at random.
Step out_of_turn_answer(FixRun& run, FuzzInput& in, std::size_t asked) {
    {
        const std::size_t kind = (asked + 1 + in.byte() % 4U) % 5;
        switch (kind) {
            case 0:
                return run.opened(quorvel::OpenResult::opened);
            case 1:
                return run.state_is(FileState{13, 1, true});
            case 2:
                return run.bytes_read(0, std::span<const unsigned char>{});
            case 3:
                return run.cleared(true);
            default:
                return run.start();
        }
    }
}

void run_one(std::span<const std::uint8_t> data) {
    FuzzInput in(data);
    const bool has_path = !in.chance(8);
    std::string name = "x.gba";
    if (in.chance(32)) {
        name.clear();
        for (std::uint64_t count = in.up_to(8); count > 0; --count) {
            name += static_cast<char>(in.byte());
        }
    }

    // The file: a body of a short pattern, the byte before the run, which is not 0xFF, and the run.
    static File file;
    file.bytes.clear();
    file.modified = 1;
    file.at_path = true;
    const std::size_t size = length_of(in, largest + 2);
    const std::size_t run_length = in.chance(64) ? size : length_of(in, size);
    const std::size_t body = size - run_length;
    file.bytes.resize(size, 0xFF);
    // A padded image is mostly 0xFF, the run broken by one other byte.
    const bool padded = in.chance(64);
    const std::size_t pattern = std::min<std::size_t>(1 + in.size_up_to(7), body);
    for (std::size_t at = 0; at < pattern; ++at) {
        file.bytes[at] = padded ? 0xFF : in.byte();
    }
    for (std::size_t filled = pattern; filled < body; filled *= 2) {
        std::memcpy(file.bytes.data() + filled, file.bytes.data(), std::min(filled, body - filled));
    }
    if (run_length < size) {
        // Often 0xFF short of one bit, which a scan that looks at many bytes at once must not miss.
        file.bytes[size - run_length - 1] =
            static_cast<unsigned char>(in.chance(128) ? 0xFF ^ (1U << in.up_to(7)) : in.byte() % 0xFFU);
    }
    const std::size_t run = trailing_run(file.bytes);

    FixRun fix(has_path ? std::optional<std::string_view>{name} : std::nullopt);
    std::string out;
    bool misbehaved = false;  // the door answered what was not asked
    bool changed = false;     // the file was changed once its state was told
    bool failed = false;      // an open, a state, a read, a write or a store failed
    std::uint32_t error_given = 0;
    bool open_refused = false;
    bool own_output = false;
    int states = 0;
    std::optional<bool> stored;
    std::vector<ByteRange> clears;
    std::int64_t size_off = 0;  // what the file's state says of its size beyond what it holds
    std::uint64_t told_size = size;
    std::uint64_t lowest_read = UINT64_MAX;
    bool first_read = true;

    Step step = fix.start();
    for (;;) {
        out += step.print;
        if (std::holds_alternative<quorvel::End>(step.request)) {
            break;
        }
        // The file changed by another program, once its state was told and before it is told again.
        if (states == 1 && !misbehaved && in.chance(6)) {
            // Each change changes the time of the file's last change, as a write does; one that
            // does not (written within the same tick of a coarse clock) no one can tell.
            changed = true;
            switch (in.byte() % 4) {
                case 0:
                    file.bytes.resize(file.bytes.size() - std::min(file.bytes.size(), 1 + in.size_up_to(3)));
                    ++file.modified;
                    break;
                case 1:
                    file.bytes.resize(file.bytes.size() + 1 + in.size_up_to(3), in.chance(128) ? 0xFF : 0x42);
                    ++file.modified;
                    break;
                case 2:
                    if (!file.bytes.empty()) {
                        file.bytes[in.size_up_to(file.bytes.size() - 1)] = in.byte();
                    }
                    ++file.modified;
                    break;
                default:
                    file.at_path = false;
            }
        }
        const std::size_t asked = step.request.index();
        if (in.chance(3)) {
            misbehaved = true;
            step = out_of_turn_answer(fix, in, asked);
            continue;
        }
        step = std::visit(
            quorvel::Overloaded{
                [&](quorvel::Open) {
                    const std::uint8_t how = in.byte();
                    if (how >= 240) {
                        open_refused = true;
                        error_given = 1U + how % 100U;
                        return fix.opened(quorvel::OpenResult::failed, error_given);
                    }
                    if (how >= 232) {
                        own_output = true;
                        return fix.opened(quorvel::OpenResult::is_own_output);
                    }
                    return fix.opened(quorvel::OpenResult::opened);
                },
                [&](quorvel::TellState) {
                    ++states;
                    if (in.chance(4)) {
                        failed = true;
                        return fix.state_is(std::nullopt);
                    }
                    // A file whose size is not its own, by a few bytes, at each look.
                    if (states == 1 && in.chance(8)) {
                        size_off = in.chance(128) || size < 3 ? 1 + static_cast<std::int64_t>(in.up_to(2))
                                                              : -1 - static_cast<std::int64_t>(in.up_to(2));
                    }
                    FileState told = file.state();
                    told.size = size_off < 0
                                    ? told.size - std::min<std::uint64_t>(
                                                      told.size, static_cast<std::uint64_t>(-size_off))
                                    : told.size + static_cast<std::uint64_t>(size_off);
                    told_size = states == 1 ? told.size : told_size;
                    return fix.state_is(told);
                },
                [&](const quorvel::Read& read) {
                    // What the run may ask: within the image and the byte beyond its end, not beyond
                    // it once the first read was all 0xFF, and no more than the largest read at once.
                    const std::uint64_t end = read.range.offset + read.range.length;
                    require(read.read_from <= read.range.offset && read.range.length > 0 &&
                                end <= told_size + (first_read ? 1 : 0) &&
                                end - read.read_from <= quorvel::largest_read,
                            "a read asked for outside the image, or longer than the largest");
                    first_read = false;
                    std::uint64_t from = read.range.offset;
                    switch (in.byte() % 3) {
                        case 0:
                            break;
                        case 1:
                            from = read.read_from;
                            break;
                        default:
                            from = read.read_from + in.up_to(read.range.offset - read.read_from);
                    }
                    std::uint64_t past = 0;  // bytes given beyond those asked for
                    if (in.chance(3)) {
                        misbehaved = true;
                        switch (in.byte() % 3) {
                            case 0:
                                from = read.read_from == 0 ? read.range.offset + 1 : read.read_from - 1;
                                break;
                            case 1:
                                from = read.range.offset + 1;
                                break;
                            default:
                                past = 1 + in.up_to(2);
                        }
                    }
                    lowest_read = std::min(lowest_read, from);
                    if (!misbehaved && in.chance(4)) {
                        failed = true;
                        return fix.bytes_read(from, std::nullopt);
                    }
                    // Offsets within the file, whose bytes are in memory.
                    const auto top =
                        static_cast<std::size_t>(std::min<std::uint64_t>(end, file.bytes.size()));
                    const auto low = static_cast<std::size_t>(std::min<std::uint64_t>(from, top));
                    std::span<const unsigned char> got{file.bytes.data() + low, top - low};
                    static std::vector<unsigned char> more;
                    if (past > 0) {
                        more.assign(got.begin(), got.end());
                        more.resize(static_cast<std::size_t>(end - from + past), 0xFF);
                        got = more;
                    }
                    if (!got.empty() && !misbehaved && size_off == 0 && in.chance(4)) {
                        failed = true;  // short: the file ended before its size
                        got = got.first(got.size() - 1 - in.size_up_to(got.size() - 1));
                    }
                    return fix.bytes_read(from, got);
                },
                [&](const quorvel::Clear& clear) {
                    clears.push_back(clear.range);
                    const std::uint8_t how = in.byte();
                    std::size_t zeros = clear.range.length;
                    if (how >= 240) {
                        zeros = in.size_up_to(zeros);  // a write that fails part of the way
                    }
                    const auto at = static_cast<std::size_t>(clear.range.offset);
                    std::memset(file.bytes.data() + at, 0, std::min(zeros, file.bytes.size() - at));
                    stored = how < 224;
                    if (!*stored) {
                        error_given = 1U + how % 50U;
                        return fix.cleared(false, error_given);
                    }
                    return fix.cleared(true);
                },
                [](quorvel::End) { return Step{}; },
            },
            step.request);
    }

    // Once ended, every answer is answered with the end, nothing printed, and the run keeps how it
    // ended.
    const quorvel::RunResult result = fix.result();
    const Step after = out_of_turn_answer(fix, in, 5);
    require(after.print.empty() && std::holds_alternative<quorvel::End>(after.request) &&
                fix.result().outcome == result.outcome && fix.result().cleared == result.cleared,
            "a run answered after its end");

    // What must have come of it.
    const std::string opened = "Opened " + name + " for fixing...\n";
    std::string expected;
    Outcome outcome = Outcome::nothing_changed;
    if (!has_path) {
        outcome = misbehaved ? Outcome::out_of_turn : Outcome::banner;
        expected = misbehaved ? "" : "Quorvel v1 - remove all FFs at the end of a GBA rom file\n";
    } else if (misbehaved) {
        outcome = Outcome::out_of_turn;
    } else if (open_refused) {
        outcome = Outcome::cant_open;
        expected = "cant open file " + name + "\n";
    } else if (own_output) {
        outcome = Outcome::own_output;
    } else if (told_size > largest && !failed) {
        outcome = Outcome::too_large;
        expected = opened + "ROM larger than 128MBIT, nothing changed\n";
    } else if ((failed || size_off != 0) && !stored) {
        outcome = Outcome::cant_read;
        expected = opened + "cant read file " + name + "\n";
    } else if (!changed) {
        const auto megabits = std::to_string(size * 8 / mib);
        expected = opened + "Opened ROM size = " + std::to_string(size) + ", " + megabits + "MBIT\n";
        if (run == 0) {
            expected += size > 0 ? "\nNothing changed, file is ok\n" : "Nothing changed, file is ok\n";
        } else if (stored.value_or(false)) {
            outcome = Outcome::removed;
            expected += dots(run) + "Removed " + std::to_string(run) + " FFs from ROM\n";
        } else {
            outcome = Outcome::cant_write;
            expected += dots(run) + "cant write file " + name + "\n";
        }
    }

    if (misbehaved) {
        // Ended where the door answered out of turn: nothing more printed after what was.
        require(result.outcome == Outcome::out_of_turn && !result.cleared,
                "an answer out of turn let the run go on");
        require(clears.size() <= 1, "cleared twice");
        return;
    }
    if (changed) {
        // Changed once its state was told: never cleared, whatever else the run found.
        require(clears.empty(), "a file changed after its state was told was cleared");
        require(result.outcome == Outcome::cant_read || result.outcome == Outcome::nothing_changed,
                "a file changed after its state was told came to another outcome");
        require(out.starts_with(opened) && out.ends_with(quorvel::last_line(result, name)),
                "the lines of a file changed while it was read");
        return;
    }
    require_same(out, expected, "the lines printed");
    require(result.outcome == outcome, "the outcome");
    const bool fine = outcome == Outcome::removed || outcome == Outcome::nothing_changed;
    require(quorvel::exit_status(result.outcome) == (outcome == Outcome::banner ? 2
                                                     : fine                     ? 0
                                                                                : 1),
            "the exit status");
    if (outcome == Outcome::removed || outcome == Outcome::cant_write) {
        require(clears.size() == 1 && clears.front() == ByteRange{size - run, static_cast<std::size_t>(run)},
                "the range cleared is not the trailing run, or was cleared more than once");
    } else {
        require(clears.empty(), "cleared where nothing was to be");
    }
    require(result.cleared == (outcome == Outcome::removed
                                   ? std::optional{ByteRange{size - run, static_cast<std::size_t>(run)}}
                                   : std::nullopt),
            "the range the result says was cleared");
    require(result.system_error ==
                (outcome == Outcome::cant_open || outcome == Outcome::cant_write ? error_given : 0),
            "the system's error");
    // Whoever read it, and however: at most the run, a quarter of it and the longest piece, the byte
    // beyond the end among them.
    if (lowest_read != UINT64_MAX && !failed && size_off == 0) {
        require(size + 1 - lowest_read <= run + run / 4 + quorvel::longest_piece, "read beyond the bound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one({data, size});
    return 0;
}
