// Starts a program the way front-ends and task runners do, so that no one sees its console:
// windows_launcher no-window|hidden PROGRAM ARGUMENT... starts it with CREATE_NO_WINDOW, or in a
// console of its own whose window is hidden (STARTF_USESHOWWINDOW with SW_HIDE). Exits with the
// program's status, or 124 when it has not ended within 10 seconds (it is then ended).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        (void)std::fputs("windows_launcher no-window|hidden PROGRAM ARGUMENT...\n", stderr);
        return 2;
    }
    std::wstring line;
    for (int index = 2; index < argc; ++index) {
        line += (index > 2 ? L" \"" : L"\"") + std::wstring(argv[index]) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    DWORD flags = CREATE_NO_WINDOW;
    if (std::wcscmp(argv[1], L"hidden") == 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        flags = CREATE_NEW_CONSOLE;
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                       &process) == 0) {
        (void)std::fprintf(stderr, "windows_launcher: cannot start the program (error %lu)\n",
                           GetLastError());
        return 125;
    }
    DWORD status = 124;
    if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 124);
    } else {
        GetExitCodeProcess(process.hProcess, &status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
