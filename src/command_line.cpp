// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include "command_line.hpp"

#include <array>
#include <optional>

#include "standard_output.hpp"

namespace quorvel {

namespace {

// The pieces are read into this one block, which the program holds from its start: no memory is
// asked for during a run, so none can be refused.
std::array<unsigned char, largest_read> piece_buffer;

}  // namespace

RunResult run_command_line(const native_char* path, std::string_view shown_path) {
    FixRun run(path == nullptr ? std::nullopt : std::optional{shown_path});
    RomFile file(path);
    for (Step step = run.start();;) {
        print_to_standard_output(step.print);
        switch (step.request) {
            case Request::open: {
                const OpenResult opened = file.open();
                step = run.opened(opened, file.system_error());
                break;
            }
            case Request::tell_state:
                step = run.state_is(file.state());
                break;
            case Request::read: {
                const std::span<unsigned char> into = std::span{piece_buffer}.first(step.range.length);
                const std::ptrdiff_t got = file.read_at(into, step.range.offset);
                step = got < 0 ? run.piece_read(std::nullopt)
                               : run.piece_read(into.first(static_cast<std::size_t>(got)));
                break;
            }
            case Request::clear: {
                const bool stored = file.clear(step.range.offset, step.range.length);
                step = run.cleared(stored, file.system_error());
                break;
            }
            case Request::end:
                return run.result();
        }
    }
}

}  // namespace quorvel
