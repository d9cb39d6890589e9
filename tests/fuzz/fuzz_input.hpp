// What a fuzz target makes of its input: numbers and choices taken from its bytes in turn, each
// 0 once the input is used up, so that every input, the empty one too, is a whole case, and a
// short one is a plain one (a file read as a door reads it best, nothing failing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::fuzzing {

class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next byte, 0 once there is none.
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

    // A number from 0 to `most`, from as few bytes as it needs.
    std::uint64_t up_to(std::uint64_t most) {
        std::uint64_t number = 0;
        for (std::uint64_t range = most; range > 0; range >>= 8) {
            number = (number << 8) | byte();
        }
        return most == UINT64_MAX ? number : number % (most + 1);
    }

    // The same, for a length or a place in memory.
    std::size_t size_up_to(std::size_t most) { return static_cast<std::size_t>(up_to(most)); }

    // True with a chance of `in_256` in 256; never once the input is used up.
    bool chance(unsigned in_256) { return at_ < bytes_.size() && byte() < in_256; }

    [[nodiscard]] bool used_up() const { return at_ >= bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace quorvel::fuzzing
