// The program's entry point on Windows: the wide entry point and file API open names outside
// the ANSI code page, and the lines carry them in UTF-8.
#include <cstdio>
#include <cwchar>
#include <string>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "command_line.hpp"

namespace {

std::string utf8_of(const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// A console shows UTF-8 lines right only in the UTF-8 code page, which is put back as it was
// when the run ends.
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return quorvel::run_command_line(nullptr, {});
    }
    const Utf8Console console;
    return quorvel::run_command_line(argv[1], utf8_of(argv[1]));
}
