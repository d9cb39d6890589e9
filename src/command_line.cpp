// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include "command_line.hpp"

#include "console_lines.hpp"
#include "rom_fix.hpp"
#include "standard_output.hpp"

namespace quorvel {

namespace {

// Standard output, and the last line printed on it (not the dots' line).
class StandardOutput final : public Console {
public:
    void print(std::string_view text) override {
        print_to_standard_output(text);
        if (text.size() > 1 && text.back() == '\n') {
            last_line = text;
        }
    }

    std::string last_line;
};

}  // namespace

RunResult run_command_line(const native_char* path, std::string_view shown_path) {
    if (path == nullptr) {
        print_to_standard_output(line_text(Line::banner));
        return {exit_usage, 0, {}};
    }
    RomFile file(path);
    StandardOutput console;
    const int status = fix_rom(file, console, shown_path);
    return {status, status == exit_ok ? 0 : file.system_error(), console.last_line};
}

}  // namespace quorvel
