#include "selection.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace quorvel {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// How many files left alone are named when there are more: the rest are counted.
constexpr std::size_t handful = 5;

std::size_t named_of(std::size_t left_alone) { return left_alone <= handful + 1 ? left_alone : handful; }

// One file chosen on its own, not found in a folder, is fixed whatever its name.
bool fixed_whatever_its_name(Handed handed, std::size_t given_at_once, std::size_t count, bool in_folder) {
    return handed == Handed::chosen && given_at_once == 1 && count == 1 && !in_folder;
}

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

void SelectionInTurn::add(Given file) {
    const std::size_t place = count_++;
    if (place == 0) {
        first_in_folder_ = file.in_folder;
    }
    if (is_rom_image(file.path)) {
        images_.push_back({place, image_paths_.size(), file.path.size()});
        image_paths_.append(file.path);
        return;
    }
    ++left_alone_;
    // After those before it with the same path, as a stable sort puts it.
    const auto after = std::upper_bound(
        first_left_alone_.begin(), first_left_alone_.end(), file.path,
        [](std::string_view path, const LeftAlone& held) { return comes_before(path, held.path); });
    if (after - first_left_alone_.begin() > static_cast<std::ptrdiff_t>(handful)) {
        return;
    }
    first_left_alone_.insert(after, {place, std::string{file.path}});
    if (first_left_alone_.size() > handful + 1) {
        first_left_alone_.pop_back();
    }
}

SelectionInTurn::Chosen SelectionInTurn::chosen() {
    Chosen chosen;
    if (count_ > 0 && fixed_whatever_its_name(handed_, given_at_once_, count_, first_in_folder_)) {
        chosen.images.push_back(0);
        return chosen;
    }
    const auto path_of = [&](const Image& image) {
        return std::string_view{image_paths_}.substr(image.offset, image.length);
    };
    std::stable_sort(images_.begin(), images_.end(), [&](const Image& one, const Image& other) {
        return comes_before(path_of(one), path_of(other));
    });
    chosen.images.reserve(images_.size());
    for (const Image& image : images_) {
        chosen.images.push_back(image.place);
    }
    chosen.left_alone = left_alone_;
    for (std::size_t index = 0; index < named_of(left_alone_); ++index) {
        chosen.named.push_back(first_left_alone_[index].place);
    }
    return chosen;
}

}  // namespace quorvel
