// The command line's run on a file: the core's run (rom_fix.hpp) carried out on the file and
// standard output. Started by the platform's entry point (entry_posix.cpp, entry_windows.cpp).
#pragma once

#include <string_view>

#include "core/rom_fix.hpp"
#include "platform/rom_file.hpp"

namespace quorvel {

// The path is the first argument as the platform delivers it, or null when none was given;
// the shown path is how the lines show it (UTF-8).
RunResult run_command_line(const native_char* path, std::string_view shown_path);

}  // namespace quorvel
