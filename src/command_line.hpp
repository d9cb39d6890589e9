// The command line's run, started by the platform's entry point (entry_posix.cpp,
// entry_windows.cpp).
#pragma once

#include <string_view>

#include "rom_file.hpp"

namespace quorvel {

// The path is the first argument as the platform delivers it, or null when none was given;
// the shown path is how the lines show it (UTF-8). Returns the exit status.
int run_command_line(const native_char* path, std::string_view shown_path);

// Writes UTF-8 text to standard output: every line the program prints goes through here.
// Standard output is the only place a failure could be told, so a failed write goes unreported.
void print_to_standard_output(std::string_view text);

}  // namespace quorvel
