// Standard output, where every line the program prints goes (standard_output_posix.cpp,
// standard_output_windows.cpp).
#pragma once

#include <string_view>

namespace quorvel {

// Writes UTF-8 text. Standard output is the only place a failure could be told, so a failed
// write goes unreported.
void print_to_standard_output(std::string_view text);

}  // namespace quorvel
