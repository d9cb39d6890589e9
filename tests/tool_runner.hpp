// Runs the built quorvel executable as a child process and captures what it prints.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// Limits applied to the child only, so that faults are real rather than mocked.
struct ChildLimits {
    std::optional<unsigned long> max_file_size;      // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<unsigned long> max_address_space;  // RLIMIT_AS
    bool as_ordinary_user = false;                   // runs as nobody (needs root)
    // Standard input, output and error, in that order, left closed (on Windows: no handle).
    std::array<bool, 3> closed_streams{};
};

struct ToolRun {
    std::string out;  // with each line ending as "\n", whatever the platform's convention
    std::string err;
    int status = -1;  // exit status, or -1 when it was killed or timed out
    bool timed_out = false;
};

ToolRun run_tool(const std::vector<std::filesystem::path>& arguments, const ChildLimits& limits = {});

#ifndef _WIN32
bool running_as_root();
// Whether a child process really cannot map more than this many bytes once limited to them.
bool address_space_limit_holds(unsigned long limit);
#endif

}  // namespace quorvel::testing
