#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tool_runner.hpp"

namespace quorvel::testing {

namespace {

constexpr DWORD time_limit_ms = 20000;

// The tool lies next to the test program.
std::wstring tool_path() {
    std::wstring own(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    own.resize(length);
    return own.substr(0, own.find_last_of(L"\\/") + 1) + L"quorvel.exe";
}

// Quotes one argument the way the C runtime splits a command line.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += character;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Reads the pipe to its end, or until `limit` bytes have come, and closes it.
void drain(HANDLE pipe, std::string& sink, std::size_t limit) {
    std::array<char, 65536> chunk{};
    DWORD got = 0;
    while (sink.size() < limit &&
           ReadFile(pipe, chunk.data(), static_cast<DWORD>(std::min(chunk.size(), limit - sink.size())), &got,
                    nullptr) != 0 &&
           got > 0) {
        sink.append(chunk.data(), got);
    }
    CloseHandle(pipe);
}

// Standard output is in text mode here: every line ends in CR LF, which becomes "\n".
std::string lines_of(const std::string& out) {
    std::string lines;
    for (std::size_t at = 0; at < out.size(); ++at) {
        if (out.compare(at, 2, "\r\n") == 0) {
            ++at;
        } else {
            EXPECT_NE(out[at], '\n') << "a line ends without CR at byte " << at;
        }
        lines += out[at];
    }
    return lines;
}

}  // namespace

std::filesystem::path built_program() { return tool_path(); }

ToolRun run_tool(const std::vector<std::filesystem::path>& arguments, const ChildLimits& limits) {
    const std::wstring tool = limits.program.value_or(built_program()).wstring();
    std::wstring line;
    append_quoted(line, tool);
    for (const auto& argument : arguments) {
        line += L' ';
        append_quoted(line, argument.wstring());
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    if (CreatePipe(&out_read, &out_write, &inheritable, 0) == 0 ||
        CreatePipe(&err_read, &err_write, &inheritable, 0) == 0) {
        return {};
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Nothing to read on standard input; a closed stream has no handle at all, as in a program
    // started detached.
    startup.hStdInput = limits.closed_streams[0] ? nullptr : INVALID_HANDLE_VALUE;
    startup.hStdOutput = limits.closed_streams[1] ? nullptr : out_write;
    startup.hStdError = limits.closed_streams[2] ? nullptr : err_write;
    HANDLE onto = INVALID_HANDLE_VALUE;
    if (const auto& file = limits.stream_onto_file) {
        onto = CreateFileW(file->file.c_str(), file->append ? FILE_APPEND_DATA : GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        (file->stream == 1 ? startup.hStdOutput : startup.hStdError) = onto;
    }
    PROCESS_INFORMATION process{};
    // Starting the tool is not what a test checks: a start that fails is tried again, and the
    // last error is kept for the test to show.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && started == 0; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        started = CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
    }
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (onto != INVALID_HANDLE_VALUE) {
        CloseHandle(onto);
    }
    ToolRun run;
    if (started == 0) {
        run.err = "the tool could not be started: error " + std::to_string(GetLastError());
        CloseHandle(out_read);
        CloseHandle(err_read);
        return run;
    }
    std::thread out_reader(drain, out_read, std::ref(run.out), limits.output_read_limit.value_or(SIZE_MAX));
    std::thread err_reader(drain, err_read, std::ref(run.err), SIZE_MAX);
    if (WaitForSingleObject(process.hProcess, time_limit_ms) == WAIT_TIMEOUT) {
        run.timed_out = true;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    run.status = run.timed_out ? -1 : static_cast<int>(status);
    run.out = lines_of(run.out);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

}  // namespace quorvel::testing
