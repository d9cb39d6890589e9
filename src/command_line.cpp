// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include <cstdio>
#include <string_view>

#include "command_line.hpp"
#include "image_buffer.hpp"
#include "rom_file.hpp"
#include "rom_fix.hpp"

namespace quorvel {

namespace {

// Standard output is the only place a failure could be told, so a failed print goes unreported.
void print_to_stdout(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

// The file named on the command line, a buffer from the platform, and standard output.
class CommandLineHost final : public RomHost {
public:
    explicit CommandLineHost(const native_char* path) : path_(path) {}

    bool open() override { return RomFile::open_existing(path_, file_); }
    std::span<unsigned char> image_buffer() override {
        buffer_ = allocate_image_buffer(file_.expected_size());
        return buffer_ ? std::span<unsigned char>{buffer_.get(), max_image_size} : std::span<unsigned char>{};
    }
    ReadResult read_image(std::span<unsigned char> buffer) override { return file_.read_image(buffer); }
    bool write_and_close(std::span<const unsigned char> bytes, std::size_t offset) override {
        return file_.write_at(bytes, offset) && file_.close();
    }
    void print(std::string_view text) override { print_to_stdout(text); }

private:
    const native_char* path_;
    RomFile file_;
    ImageBuffer buffer_;
};

}  // namespace

int run_command_line(const native_char* path, std::string_view shown_path) {
    if (path == nullptr) {
        print_to_stdout(banner_line);
        return exit_usage;
    }
    CommandLineHost host(path);
    return fix_rom(host, shown_path);
}

}  // namespace quorvel
