// Runs the built quorvel executable as a child process and captures what it prints.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// Standard output or error opened onto a file instead of the pipe the test reads, as a shell's
// 1<> FILE (read and write, not truncated) or >> FILE (appending) does.
struct StreamOntoFile {
    int stream;  // 1 or 2
    std::filesystem::path file;
    bool append;
};

// Limits applied to the child only, so that faults are real rather than mocked.
struct ChildLimits {
    std::optional<unsigned long> max_file_size;      // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<unsigned long> max_address_space;  // RLIMIT_AS
    bool as_ordinary_user = false;                   // runs as nobody (needs root)
    // Standard input, output and error, in that order, left closed (on Windows: no handle).
    std::array<bool, 3> closed_streams{};
    // Standard output's reader goes away after this many bytes, as `| head -c N` does (0: before
    // the program starts, as `| true`); SIGPIPE has its default action in the child.
    std::optional<std::size_t> output_read_limit;
    std::optional<StreamOntoFile> stream_onto_file;
    // Another copy of the program to run instead of the one built (one an ordinary user can reach).
    std::optional<std::filesystem::path> program;
    // A program that starts it, with its arguments (strace, say); POSIX only.
    std::vector<std::string> started_by;
};

struct ToolRun {
    std::string out;  // with each line ending as "\n", whatever the platform's convention
    std::string err;
    int status = -1;  // exit status, or -1 when it was killed or timed out
    bool timed_out = false;
};

ToolRun run_tool(const std::vector<std::filesystem::path>& arguments, const ChildLimits& limits = {});

// The program under test, as built.
std::filesystem::path built_program();

#ifndef _WIN32
// The program as it is built where open has no O_PATH (tests/without_o_path.hpp); empty where it
// is not built (off Linux).
std::filesystem::path built_program_without_o_path();
bool running_as_root();
// Whether the program is started by an emulator (qemu-user for a cross build).
bool runs_emulated();
// Whether a child process really cannot map more than this many bytes once limited to them.
bool address_space_limit_holds(unsigned long limit);
#endif

}  // namespace quorvel::testing
