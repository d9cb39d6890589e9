#include <cstdio>

#include "standard_output.hpp"

namespace quorvel {

void print_to_standard_output(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace quorvel
