// The program's entry point on Windows: the wide entry point and file API open names outside
// the ANSI code page, and the lines carry them in UTF-8 (UTF-16 to a console).
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "core/console_lines.hpp"
#include "core/rom_fix.hpp"
#include "core/selection.hpp"
#include "platform/rom_file.hpp"
#include "platform/standard_output.hpp"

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

bool is_folder(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder that could not be listed, and the system's error for it.
struct Unlisted {
    std::wstring path;
    DWORD error;
};

// What several dropped files and folders come to: every file, given or found in a folder that was
// given, and the folders that could not be looked into.
struct Dropped {
    std::vector<std::wstring> files;
    std::vector<bool> in_folder;
    std::vector<Unlisted> unlisted;
};

// Every file in a folder and its subfolders. Folder links and junctions inside it are not
// followed: they may lead back into it, or out of what was dropped. A folder that can't be
// listed (access denied) is noted, since what is in it is never seen.
void walk_folder(const std::wstring& top, Dropped& dropped) {
    std::vector<std::wstring> folders{top};
    while (!folders.empty()) {
        const std::wstring folder = std::move(folders.back());
        folders.pop_back();
        const std::wstring prefix = folder.ends_with(L'\\') ? folder : folder + L'\\';
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) {
            // A folder with no entry at all, not even "." (the root of some file systems), is empty.
            if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
                dropped.unlisted.push_back({folder, error});
            }
            continue;
        }
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring path = prefix + found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                dropped.files.push_back(std::move(path));
                dropped.in_folder.push_back(true);
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                folders.push_back(std::move(path));
            }
        } while (FindNextFileW(search, &found) != 0);
        if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
            dropped.unlisted.push_back({folder, error});
        }
        FindClose(search);
    }
}

std::wstring full_path_of(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    return full;
}

// Each ROM image once, where it first came, however often it was named or reached: by name and
// through a folder, through a folder and a link to it, or by name in another letter case. Two
// names are the same file when the system says so, whatever their letters: a.gba and A.gba may
// be two files. Other files are never opened, not even to ask that, and are kept once by their
// full path, as is an image the system can't say anything of.
void keep_each_once(Dropped& dropped) {
    std::set<quorvel::FileIdentity> seen;
    std::set<std::wstring> seen_by_path;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < dropped.files.size(); ++index) {
        const std::wstring& file = dropped.files[index];
        const std::optional<quorvel::FileIdentity> identity =
            quorvel::is_rom_image(utf8_of(file.c_str())) ? quorvel::identity_of(file.c_str()) : std::nullopt;
        if (identity ? seen.insert(*identity).second : seen_by_path.insert(full_path_of(file)).second) {
            if (kept != index) {
                dropped.files[kept] = std::move(dropped.files[index]);
                dropped.in_folder[kept] = dropped.in_folder[index];
            }
            ++kept;
        }
    }
    dropped.files.resize(kept);
    dropped.in_folder.resize(kept);
}

// A file not fixed, and why: the system's reason, or else the run's last line.
struct NotFixed {
    std::string path;
    std::string why;
};

void print_closing_lines(int fixed, const std::vector<std::string>& shown,
                         const quorvel::SelectionInTurn::Chosen& chosen,
                         const std::vector<NotFixed>& not_fixed, const std::vector<Unlisted>& unlisted) {
    // Apart from the last file's lines, as the files' lines are from each other.
    if (!chosen.images.empty()) {
        print_to_standard_output("\n");
    }
    print_to_standard_output(line_text(Line::files_fixed, {fixed, static_cast<int>(chosen.images.size())}));
    for (const std::size_t place : chosen.named) {
        print_to_standard_output(line_text(Line::left_alone, {std::string_view{shown[place]}}));
    }
    if (chosen.named.size() < chosen.left_alone) {
        print_to_standard_output(
            line_text(Line::more_left_alone, {static_cast<int>(chosen.left_alone - chosen.named.size())}));
    }
    for (const NotFixed& file : not_fixed) {
        print_to_standard_output(line_text(Line::not_fixed, {std::string_view{file.path}}));
        print_to_standard_output(file.why);
    }
    for (const Unlisted& folder : unlisted) {
        const std::string name = utf8_of(folder.path.c_str());
        print_to_standard_output(line_text(Line::not_looked_into, {std::string_view{name}}));
        print_to_standard_output(why(folder.error));
    }
}

// In a window of its own, what was dropped onto the program is fixed a file at a time, with a
// line on why after a file that could not be. Which files those are, and in what order, is the
// rule of several files given at once (core/selection.hpp); after several, or a folder, the closing
// lines count them, name the other files, each file not fixed and each folder not looked into.
int fix_in_own_window(int count, wchar_t** arguments) {
    Dropped dropped;
    bool several = count > 1;
    for (int index = 0; index < count; ++index) {
        if (is_folder(arguments[index])) {
            several = true;
            walk_folder(arguments[index], dropped);
        } else {
            dropped.files.emplace_back(arguments[index]);
            dropped.in_folder.push_back(false);
        }
    }
    keep_each_once(dropped);
    std::vector<std::string> shown;
    shown.reserve(dropped.files.size());
    quorvel::SelectionInTurn selection(static_cast<std::size_t>(count));
    for (std::size_t index = 0; index < dropped.files.size(); ++index) {
        shown.push_back(utf8_of(dropped.files[index].c_str()));
        selection.add({shown.back(), dropped.in_folder[index]});
    }
    const quorvel::SelectionInTurn::Chosen chosen = selection.chosen();
    int fixed = 0;
    std::vector<NotFixed> not_fixed;
    for (std::size_t index = 0; index < chosen.images.size(); ++index) {
        if (index > 0) {
            print_to_standard_output("\n");
        }
        const std::size_t image = chosen.images[index];
        const quorvel::RunResult run = quorvel::run_command_line(dropped.files[image].c_str(), shown[image]);
        if (quorvel::exit_status(run.outcome) == quorvel::exit_ok) {
            ++fixed;
            continue;
        }
        const std::string reason = run.system_error != 0 ? why(run.system_error) : std::string{};
        print_to_standard_output(reason);
        not_fixed.push_back({shown[image], reason.empty() ? quorvel::last_line(run, shown[image]) : reason});
    }
    if (several) {
        print_closing_lines(fixed, shown, chosen, not_fixed, dropped.unlisted);
    }
    const bool all_seen_and_fixed =
        static_cast<std::size_t>(fixed) == chosen.images.size() && dropped.unlisted.empty();
    return all_seen_and_fixed ? quorvel::exit_ok : quorvel::exit_failed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (!has_a_window_of_its_own()) {
        return quorvel::exit_status(argc < 2 ? quorvel::run_command_line(nullptr, {}).outcome
                                             : quorvel::run_command_line(argv[1], utf8_of(argv[1])).outcome);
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
