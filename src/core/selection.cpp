#include "selection.hpp"

#include <algorithm>

namespace quorvel {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool is_rom_image(std::string_view path) {
    constexpr std::string_view ending = ".gba";
    if (path.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char one, char other) {
        return (one >= 'A' && one <= 'Z' ? static_cast<char>(one - 'A' + 'a') : one) == other;
    });
}

bool comes_before(std::string_view one, std::string_view other) {
    const auto key = [](char c) { return is_separator(c) ? 0U : static_cast<unsigned char>(c) + 1U; };
    return std::lexicographical_compare(one.begin(), one.end(), other.begin(), other.end(),
                                        [&](char left, char right) { return key(left) < key(right); });
}

Selection select(std::span<const Given> given, std::size_t given_at_once) {
    const bool one_file_alone = given_at_once == 1 && given.size() == 1 && !given.front().in_folder;
    Selection selection;
    for (std::size_t index = 0; index < given.size(); ++index) {
        (one_file_alone || is_rom_image(given[index].path) ? selection.images : selection.left_alone)
            .push_back(index);
    }
    const auto in_path_order = [&](std::size_t one, std::size_t other) {
        return comes_before(given[one].path, given[other].path);
    };
    std::stable_sort(selection.images.begin(), selection.images.end(), in_path_order);
    std::stable_sort(selection.left_alone.begin(), selection.left_alone.end(), in_path_order);
    return selection;
}

std::size_t named_of(std::size_t left_alone) {
    constexpr std::size_t handful = 5;
    return left_alone <= handful + 1 ? left_alone : handful;
}

}  // namespace quorvel
