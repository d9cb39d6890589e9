#include <windows.h>

#include <cstdio>
#include <string>

#include "standard_output.hpp"

namespace quorvel {

namespace {

// A console shows every name right when it is given UTF-16 with the console's own call, whatever
// its code page; anywhere else (a file, a pipe) the lines are UTF-8 bytes with CR LF line ends,
// from standard output in text mode.
bool output_is_a_console() {
    static const bool console = [] {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }();
    return console;
}

}  // namespace

void print_to_standard_output(std::string_view text) {
    if (!output_is_a_console()) {
        (void)std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    std::wstring wide;
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
    wide.reserve(converted.size() + 8);
    for (const wchar_t character : converted) {
        if (character == L'\n') {
            wide += L'\r';
        }
        wide += character;
    }
    DWORD written = 0;
    (void)WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), wide.data(), static_cast<DWORD>(wide.size()),
                        &written, nullptr);
}

}  // namespace quorvel
