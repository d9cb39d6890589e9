// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include "command_line.hpp"

#include "console_lines.hpp"
#include "image_buffer.hpp"
#include "rom_fix.hpp"
#include "standard_output.hpp"

namespace quorvel {

namespace {

// What the command line adds to the file: a buffer from the platform, and standard output.
class CommandLineHost final : public RomHost {
public:
    explicit CommandLineHost(const RomFile& file) : file_(file) {}

    std::span<unsigned char> image_buffer() override {
        buffer_ = allocate_image_buffer(file_.expected_size());
        return buffer_ ? std::span<unsigned char>{buffer_.get(), max_image_size} : std::span<unsigned char>{};
    }
    void print(std::string_view text) override { print_to_standard_output(text); }

private:
    const RomFile& file_;
    ImageBuffer buffer_;
};

}  // namespace

RunResult run_command_line(const native_char* path, std::string_view shown_path) {
    if (path == nullptr) {
        print_to_standard_output(line_text(Line::banner));
        return {exit_usage, 0};
    }
    RomFile file(path);
    CommandLineHost host(file);
    const int status = fix_rom(file, host, shown_path);
    return {status, status == exit_ok ? 0 : file.system_error()};
}

}  // namespace quorvel
