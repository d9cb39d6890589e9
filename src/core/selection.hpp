// What several files given at once come to, the same on every door that takes them (the Windows
// window, the web page): which of them are ROM images to fix, in what order, and how the others
// are named.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel {

// A ROM image is a file whose name ends in .gba, in any case. Of several files given at once,
// only those are fixed: a save (.sav) of erased flash ends in 0xFF too.
bool is_rom_image(std::string_view path);

// Path order: code point by code point (UTF-8 bytes are in that order), a folder's separator ('/'
// or '\') before any other character, so that a folder's files come before those of a folder
// whose name goes on after it ("a/x.gba" before "a b/x.gba").
bool comes_before(std::string_view one, std::string_view other);

// A file given (chosen, dropped or named) or found in a folder that was given, by its path in
// UTF-8.
struct Given {
    std::string_view path;
    bool in_folder = false;
};

struct Selection {
    // Where in what was given the files to fix are, in path order, and the others, left alone.
    std::vector<std::size_t> images;
    std::vector<std::size_t> left_alone;
};

// `given_at_once` is how many files and folders were given, before any folder was looked into.
// One file given on its own is fixed whatever its name, as the command line fixes any path it is
// given; of several, and in folders, only ROM images are.
Selection select(std::span<const Given> given, std::size_t given_at_once);

// Of this many files left alone, how many are named: a handful, then how many more, but never "1
// more", so all six of six.
std::size_t named_of(std::size_t left_alone);

}  // namespace quorvel
