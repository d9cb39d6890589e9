// The program's entry point on Windows: the wide entry point and file API open names outside
// the ANSI code page, and the lines carry them in UTF-8.
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "command_line.hpp"
#include "console_lines.hpp"

namespace {

std::string utf8_of(const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

// A console shows UTF-8 lines right only in the UTF-8 code page, which is put back as it was
// when the run ends.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (is_console(STD_OUTPUT_HANDLE) && previous_ != CP_UTF8) {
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

// Started from Explorer (double-clicked, or with a file dropped onto it), the program gets a
// console window of its own, which closes the moment it ends, before anyone can read it. Only
// then, and only when both input and output are that window, does it wait for a key: a console
// shared with cmd or PowerShell, a redirected stream or no console at all leave the run as it is.
bool has_a_window_of_its_own() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && is_console(STD_INPUT_HANDLE) &&
           is_console(STD_OUTPUT_HANDLE);
}

void wait_for_a_key() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD got = 0;
    while (ReadConsoleInputW(input, &record, 1, &got) != 0 && got == 1) {
        if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
            continue;
        }
        const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
        if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) {
            return;
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool own_window = has_a_window_of_its_own();
    int status = 0;
    {
        const Utf8Console console;
        status = argc < 2 ? quorvel::run_command_line(nullptr, {})
                          : quorvel::run_command_line(argv[1], utf8_of(argv[1]));
    }
    if (own_window) {
        if (argc < 2) {
            quorvel::print_to_standard_output(quorvel::line_text(quorvel::Line::drop_hint));
        }
        quorvel::print_to_standard_output(quorvel::line_text(quorvel::Line::key_prompt));
        (void)std::fflush(stdout);
        wait_for_a_key();
    }
    return status;
}
