// What several files given at once come to, the same on every door that takes them (the Windows
// window, the web page): which of them are ROM images to fix, in what order, and how the others
// are named.
#pragma once

#include <cstddef>
#include <string>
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

// How the files came: chosen by the person (picked, dropped, opened with the program or named to
// it), or shared by another app, which hands over whatever was selected there, and to whose
// address any web site can post files of its choosing.
enum class Handed { chosen, shared };

// The rule, told the files one at a time (in batches, say), holding only what it comes to: the
// path of each ROM image, to put them in path order, and of the files left alone only those that
// may yet be named, so that a folder of many files other than images takes no more memory than a
// few. `given_at_once` is how many files and folders were given, before any folder was looked
// into. One file chosen on its own is fixed whatever its name, as the command line fixes any path
// it is given; of several, in folders, and of files shared, even one alone, only ROM images are.
class SelectionInTurn {
public:
    explicit SelectionInTurn(std::size_t given_at_once, Handed handed = Handed::chosen)
        : given_at_once_{given_at_once}, handed_{handed} {}
    // The next file given; its place is the number of files told before it.
    void add(Given file);

    struct Chosen {
        // Where the files to fix are, in path order; of those left alone, where those named are
        // (a handful, then how many more, but never "1 more", so all six of six), in path order,
        // and how many there are.
        std::vector<std::size_t> images;
        std::vector<std::size_t> named;
        std::size_t left_alone = 0;
    };
    // What the files told come to.
    [[nodiscard]] Chosen chosen();

private:
    struct Image {
        std::size_t place;
        std::size_t offset;
        std::size_t length;
    };
    struct LeftAlone {
        std::size_t place;
        std::string path;
    };
    std::size_t given_at_once_;
    Handed handed_;
    std::size_t count_ = 0;
    bool first_in_folder_ = false;
    // The images' paths one after another, and where each one's is.
    std::string image_paths_;
    std::vector<Image> images_;
    // The first of the files left alone in path order, as many as may be named.
    std::vector<LeftAlone> first_left_alone_;
    std::size_t left_alone_ = 0;
};

}  // namespace quorvel
