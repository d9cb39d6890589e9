// The command line's run, started by the platform's entry point (entry_posix.cpp,
// entry_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rom_file.hpp"

namespace quorvel {

struct RunResult {
    int status;  // the exit status
    // The system's error code when the file could not be opened or written back, 0 otherwise.
    std::uint32_t system_error;
    // The last line printed, with its line ending: the run's outcome.
    std::string outcome;
};

// The path is the first argument as the platform delivers it, or null when none was given;
// the shown path is how the lines show it (UTF-8).
RunResult run_command_line(const native_char* path, std::string_view shown_path);

}  // namespace quorvel
