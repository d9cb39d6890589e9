// The program's entry point on Windows: the wide entry point and file API open names outside
// the ANSI code page, and the lines carry them in UTF-8 (UTF-16 to a console).
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "console_lines.hpp"
#include "rom_fix.hpp"
#include "standard_output.hpp"

namespace {

using quorvel::Line;
using quorvel::line_text;
using quorvel::print_to_standard_output;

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

// Started from Explorer (double-clicked, or with files dropped onto it), the program gets a
// console window of its own, which closes the moment it ends, before anyone can read it. Only
// then does it wait for a key: when it is the window's only program, both input and output are
// that window, and the window is there to be seen. A console shared with cmd or PowerShell, a
// redirected stream, no console at all, or one nobody sees (a front-end or a task runner starts
// it with CREATE_NO_WINDOW, which gives it no window, or hidden) leave the run as it is.
bool has_a_window_of_its_own() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1 || !is_console(STD_INPUT_HANDLE) ||
        !is_console(STD_OUTPUT_HANDLE) || GetConsoleWindow() == nullptr) {
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) == 0 || startup.wShowWindow != SW_HIDE;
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

// Why a file could not be opened or written, in plain words; for an error beyond these, the
// system's own words for it.
std::string why(DWORD error) {
    switch (error) {
        case ERROR_FILE_READ_ONLY:
            return line_text(Line::why_read_only);
        case ERROR_WRITE_PROTECT:
            return line_text(Line::why_write_protected);
        case ERROR_DIRECTORY:
            return line_text(Line::why_folder);
        case ERROR_BAD_FILE_TYPE:
            return line_text(Line::why_device);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return line_text(Line::why_in_use);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return line_text(Line::why_missing);
        case ERROR_ACCESS_DENIED:
            return line_text(Line::why_denied);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return line_text(Line::why_disk_full);
        default:
            break;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words(text != nullptr ? std::wstring_view(text, length) : std::wstring_view{});
    LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
        words.pop_back();
    }
    return words.empty() ? std::string{} : utf8_of(words.c_str()) + "\n";
}

// In a window of its own, each file dropped onto the program is fixed in turn, with a line on why
// after a file that could not be, and a count at the end when there were several.
int fix_in_own_window(int count, wchar_t** paths) {
    int fixed = 0;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            print_to_standard_output("\n");
        }
        const quorvel::RunResult run = quorvel::run_command_line(paths[index], utf8_of(paths[index]));
        if (run.status == quorvel::exit_ok) {
            ++fixed;
        } else if (run.system_error != 0) {
            print_to_standard_output(why(run.system_error));
        }
    }
    if (count > 1) {
        print_to_standard_output(line_text(Line::files_fixed, {fixed, count}));
    }
    return fixed == count ? quorvel::exit_ok : quorvel::exit_failed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (!has_a_window_of_its_own()) {
        return argc < 2 ? quorvel::run_command_line(nullptr, {}).status
                        : quorvel::run_command_line(argv[1], utf8_of(argv[1])).status;
    }
    int status = quorvel::exit_usage;
    if (argc < 2) {
        (void)quorvel::run_command_line(nullptr, {});
        print_to_standard_output(line_text(Line::drop_hint));
    } else {
        status = fix_in_own_window(argc - 1, argv + 1);
    }
    print_to_standard_output(line_text(Line::key_prompt));
    wait_for_a_key();
    return status;
}
