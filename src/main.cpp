// quorvel PATH: clears the trailing run of 0xFF bytes of a ROM image to 0x00, in place.
#include "rom_file.hpp"
#include "rom_fix.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Standard output is the only place a failure could be told, so a failed print goes unreported.
void print(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

int fix_rom(const quorvel::native_char* path, std::string_view shown_path) {
    using namespace quorvel;
    RomFile file;
    if (!RomFile::open_existing(path, file)) {
        print(cant_open_line(shown_path));
        return exit_failed;
    }
    const ImageBuffer buffer = allocate_image_buffer(file.expected_size());
    print(opened_line(shown_path));
    if (!buffer) {
        print(out_of_memory_line);
        return exit_failed;
    }
    const ReadResult read = file.read_image({buffer.get(), max_image_size});
    if (read.kind == ReadResult::Kind::failed) {
        print(cant_read_line(shown_path));
        return exit_failed;
    }
    if (read.kind == ReadResult::Kind::too_large) {
        print(too_large_line);
        return exit_failed;
    }
    const std::span<unsigned char> image{buffer.get(), read.size};
    const auto image_size = static_cast<std::int32_t>(image.size());
    print(size_line(image_size));
    if (image.empty()) {
        print(nothing_changed_line);
        return exit_ok;
    }
    const std::int32_t cleared = clear_trailing_ff(image);
    print(progress_line(cleared));
    if (cleared == 0) {
        print(nothing_changed_line);
        return exit_ok;
    }
    // Only the cleared run goes back: the bytes before it are already in the file, and writing
    // them again would fill a sparse file's holes and revert anything written meanwhile.
    const std::size_t run_start = image.size() - static_cast<std::size_t>(cleared);
    if (!file.write_at(image.subspan(run_start), run_start) || !file.close()) {
        print(cant_write_line(shown_path));
        return exit_failed;
    }
    print(removed_line(cleared));
    return exit_ok;
}

#ifdef _WIN32
std::string utf8_of(const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// Lines carry the path in UTF-8; a console shows them right only in the UTF-8 code page,
// which is put back as it was when the run ends.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        DWORD mode = 0;
        if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 && previous_ != CP_UTF8) {
            SetConsoleOutputCP(CP_UTF8);
            changed_ = true;
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console() {
        if (changed_) {
            (void)std::fflush(stdout);
            SetConsoleOutputCP(previous_);
        }
    }

private:
    UINT previous_;
    bool changed_ = false;
};
#endif

}  // namespace

#ifdef _WIN32
// The wide entry point and file API open names outside the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        print(quorvel::banner_line);
        return quorvel::exit_usage;
    }
    const Utf8Console console;
    return fix_rom(argv[1], utf8_of(argv[1]));
}
#else
int main(int argc, char** argv) {
    if (argc < 2) {
        print(quorvel::banner_line);
        return quorvel::exit_usage;
    }
    // A file-size limit then fails the write, which is reported, instead of killing the run.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return fix_rom(argv[1], argv[1]);
}
#endif
