// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "platform/standard_output.hpp"

namespace quorvel {

namespace {

// Each read goes into this one block, which the program holds from its start: no memory is asked
// for during a run, so none can be refused.
std::array<unsigned char, largest_read> read_buffer;

}  // namespace

RunResult run_command_line(const native_char* path, std::string_view shown_path) {
    FixRun run(path == nullptr ? std::nullopt : std::optional{shown_path});
    RomFile file(path);
    // Each request carried out on the file, and the run answered with what it found.
    const Overloaded carry_out{
        [&](Open) {
            const OpenResult opened = file.open();
            return run.opened(opened, file.system_error());
        },
        [&](TellState) { return run.state_is(file.state()); },
        // All that may be read, in one read: each read costs a system call and, on a card, a seek.
        [&](const Read& read) {
            const auto length =
                static_cast<std::size_t>(read.range.offset + read.range.length - read.read_from);
            const std::span<unsigned char> into =
                std::span{read_buffer}.first(std::min(length, read_buffer.size()));
            const std::ptrdiff_t got = file.read_at(into, read.read_from);
            return got < 0 ? run.bytes_read(read.read_from, std::nullopt)
                           : run.bytes_read(read.read_from, into.first(static_cast<std::size_t>(got)));
        },
        [&](const Clear& clear) {
            const bool stored = file.clear(clear.range.offset, clear.range.length);
            return run.cleared(stored, file.system_error());
        },
        [](End) { return Step{}; },  // not reached: the loop ends first
    };
    for (Step step = run.start();;) {
        print_to_standard_output(step.print);
        if (std::holds_alternative<End>(step.request)) {
            return run.result();
        }
        step = std::visit(carry_out, step.request);
    }
}

}  // namespace quorvel
