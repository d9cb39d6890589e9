// A fuzz target: the rule of several files given at once (SelectionInTurn), told selections made
// from the input (names of every case and ending, in folders or not, some given twice, one file
// or many, however many given at once, chosen or shared), held to a plain model of the rule written
// here: the files whose names end in .gba in any case, each once, in path order (a folder's
// separator before any other character), and nothing else chosen of several, of a folder's or of
// files shared; one file chosen on its own chosen whatever its name; every other file counted, the
// first of them in path order named, all six of six, else five.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/selection.hpp"
#include "fuzz_input.hpp"

namespace {

using quorvel::fuzzing::FuzzInput;

constexpr std::string_view parts[] = {"a", "A", "a b", "a-b", "sub", "\xC3\xA9", "z", "game.gba", ".", ""};
constexpr std::string_view endings[] = {".gba",     ".GBA", ".gBa",  ".sav", ".gb",
                                        ".gba.bak", "",     ".gba ", "gba",  ".GBA.sav"};

bool ends_in_gba(std::string_view path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail(path.substr(path.size() - 4));
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return tail == ".gba";
}

bool before(std::string_view one, std::string_view other) {
    const auto key = [](char c) { return c == '/' || c == '\\' ? 0 : 1 + static_cast<unsigned char>(c); };
    for (std::size_t at = 0; at < one.size() && at < other.size(); ++at) {
        if (key(one[at]) != key(other[at])) {
            return key(one[at]) < key(other[at]);
        }
    }
    return one.size() < other.size();
}

void require(bool holds, const char* what) {
    if (!holds) {
        (void)std::fputs(what, stderr);
        (void)std::fputs("\n", stderr);
        std::abort();
    }
}

void run_one(std::span<const std::uint8_t> data) {
    FuzzInput in(data);
    const std::size_t count = in.chance(16) ? in.size_up_to(2000) : in.size_up_to(12);
    std::vector<std::string> paths;
    std::vector<bool> in_folder;
    for (std::size_t index = 0; index < count; ++index) {
        if (!paths.empty() && in.chance(24)) {
            const std::size_t again = in.size_up_to(paths.size() - 1);
            paths.push_back(paths[again]);
            in_folder.push_back(in_folder[again]);
            continue;
        }
        std::string path;
        const std::uint64_t folders = in.up_to(2);
        for (std::uint64_t level = 0; level < folders; ++level) {
            path += parts[in.size_up_to(std::size(parts) - 1)];
            path += in.chance(200) ? '/' : '\\';
        }
        path += parts[in.size_up_to(std::size(parts) - 1)];
        path += endings[in.size_up_to(std::size(endings) - 1)];
        paths.push_back(path);
        in_folder.push_back(folders > 0 || in.chance(16));
    }
    const std::size_t given_at_once = in.chance(128) ? 1 : in.size_up_to(count + 1);
    const bool shared = in.chance(64);

    quorvel::SelectionInTurn selection(given_at_once,
                                       shared ? quorvel::Handed::shared : quorvel::Handed::chosen);
    for (std::size_t place = 0; place < count; ++place) {
        selection.add({paths[place], in_folder[place]});
    }
    const quorvel::SelectionInTurn::Chosen chosen = selection.chosen();

    std::vector<std::size_t> images;
    std::vector<std::size_t> others;
    if (!shared && given_at_once == 1 && count == 1 && !in_folder.front()) {
        images.push_back(0);
    } else {
        for (std::size_t place = 0; place < count; ++place) {
            (ends_in_gba(paths[place]) ? images : others).push_back(place);
        }
    }
    const auto in_path_order = [&](std::size_t one, std::size_t other) {
        return before(paths[one], paths[other]);
    };
    std::stable_sort(images.begin(), images.end(), in_path_order);
    std::stable_sort(others.begin(), others.end(), in_path_order);
    others.resize(others.size() <= 6 ? others.size() : 5);

    require(chosen.images == images, "the images chosen, or their order");
    require(chosen.images.size() + chosen.left_alone == count, "a file neither chosen nor counted");
    require(chosen.named == others, "the files left alone that are named");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one({data, size});
    return 0;
}
