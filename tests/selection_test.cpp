// The rule of several files given at once, against the table of cases that the page's and the
// window's tests run too (tests/selections.txt).
#include "core/selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{}
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> fixed;
    std::vector<std::string> named;
    std::size_t more = 0;
};

std::vector<Case> table() {
    std::ifstream in(QUORVEL_SOURCE_DIR "/tests/selections.txt");
    std::vector<Case> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields = split(line, '|');
        for (std::string& field : fields) {
            field = trimmed(field);
        }
        EXPECT_EQ(fields.size(), 5U) << line;
        fields.resize(5);
        cases.push_back({fields[0], split(fields[1], ';'), split(fields[2], ';'), split(fields[3], ';'),
                         static_cast<std::size_t>(std::stoul(fields[4].empty() ? "0" : fields[4]))});
    }
    return cases;
}

// What the rule comes to when told these files one at a time.
quorvel::SelectionInTurn::Chosen chosen_of(const std::vector<quorvel::Given>& given,
                                           std::size_t given_at_once) {
    quorvel::SelectionInTurn selection{given_at_once};
    for (const quorvel::Given& file : given) {
        selection.add(file);
    }
    return selection.chosen();
}

TEST(Selection, GivesTheImagesInPathOrderAndNamesTheOthersAsTheTableSays) {
    const std::vector<Case> cases = table();
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        // What was given: each path's first part, once. Empty folders give no file.
        std::vector<std::string> tops;
        std::vector<quorvel::Given> given;
        for (const std::string& file : c.files) {
            const std::string top = file.substr(0, file.find('/'));
            if (std::find(tops.begin(), tops.end(), top) == tops.end()) {
                tops.push_back(top);
            }
            if (!file.ends_with('/')) {
                given.push_back({file, file.find('/') != std::string::npos});
            }
        }
        const quorvel::SelectionInTurn::Chosen chosen = chosen_of(given, tops.size());
        std::vector<std::string> fixed;
        for (const std::size_t index : chosen.images) {
            fixed.emplace_back(given[index].path);
        }
        std::vector<std::string> named;
        for (const std::size_t index : chosen.named) {
            named.emplace_back(given[index].path);
        }
        EXPECT_EQ(fixed, c.fixed) << c.name;
        EXPECT_EQ(named, c.named) << c.name;
        EXPECT_EQ(chosen.left_alone - chosen.named.size(), c.more) << c.name;
    }
}

// A folder of 150,000 files, a few of them images, told one at a time in no order, some paths
// twice: the images in path order (those of one path in the order told), the first left alone by
// path order (some of them told last) named, and all counted, as a plain sort of all of them puts
// them.
TEST(Selection, TakenOneFileAtATimeComesToThePathOrderOfAllForManyFiles) {
    constexpr std::size_t count = 150'000;
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // A shuffle of the numbers, and now and then an image or a name given before.
        const std::size_t number = (index * 7'919) % count;
        const char* ending = number % 1'000 == 3 ? ".GBA" : number % 3 == 0 ? ".sav" : ".txt";
        paths.push_back("big/" + std::to_string(number % 40'000) + (number % 2 == 0 ? "/x" : "") + ending);
    }
    paths.back() = "big/!first.sav";
    std::vector<quorvel::Given> given;
    given.reserve(count);
    for (const std::string& path : paths) {
        given.push_back({path, true});
    }
    std::vector<std::size_t> images;
    std::vector<std::size_t> left_alone;
    for (std::size_t place = 0; place < count; ++place) {
        (quorvel::is_rom_image(paths[place]) ? images : left_alone).push_back(place);
    }
    const auto in_path_order = [&](std::size_t one, std::size_t other) {
        return quorvel::comes_before(paths[one], paths[other]);
    };
    std::stable_sort(images.begin(), images.end(), in_path_order);
    std::stable_sort(left_alone.begin(), left_alone.end(), in_path_order);

    const quorvel::SelectionInTurn::Chosen chosen = chosen_of(given, 1);
    ASSERT_EQ(chosen.images.size(), 150U);
    EXPECT_EQ(chosen.images, images);
    EXPECT_EQ(chosen.left_alone, count - 150);
    ASSERT_EQ(chosen.named.size(), 5U);
    EXPECT_EQ(chosen.named, std::vector(left_alone.begin(), left_alone.begin() + 5));
    EXPECT_EQ(given[chosen.named.front()].path, "big/!first.sav");
}

TEST(Selection, OneFileGivenOnItsOwnIsFixedWhateverItsName) {
    quorvel::SelectionInTurn alone{1};
    alone.add({"game.sav", false});
    const quorvel::SelectionInTurn::Chosen chosen = alone.chosen();
    EXPECT_EQ(chosen.images, std::vector<std::size_t>{0});
    EXPECT_EQ(chosen.left_alone, 0U);
    EXPECT_TRUE(chosen.named.empty());
    quorvel::SelectionInTurn none{1};
    EXPECT_TRUE(none.chosen().images.empty());
}

// Files another app shares: only ROM images are fixed, even one alone, and the others are left
// alone and named, as of several chosen.
TEST(Selection, OfFilesSharedOnlyRomImagesAreFixedEvenOneAlone) {
    struct Shared {
        std::vector<std::string> files;
        std::vector<std::size_t> fixed;
        std::vector<std::size_t> named;
    };
    const std::vector<Shared> cases = {
        {{"notes.sav"}, {}, {0}},
        {{"Game.GBA"}, {0}, {}},
        {{"invoice.pdf", "b.gba", "a.gBa", "a.gba.bak"}, {2, 1}, {3, 0}},
    };
    for (const Shared& c : cases) {
        quorvel::SelectionInTurn shared{c.files.size(), quorvel::Handed::shared};
        for (const std::string& file : c.files) {
            shared.add({file, false});
        }
        const quorvel::SelectionInTurn::Chosen chosen = shared.chosen();
        EXPECT_EQ(chosen.images, c.fixed) << c.files.front();
        EXPECT_EQ(chosen.named, c.named) << c.files.front();
        EXPECT_EQ(chosen.left_alone, c.named.size()) << c.files.front();
    }
}

TEST(Selection, AFoldersSeparatorComesBeforeEveryOtherCharacter) {
    EXPECT_TRUE(quorvel::comes_before("a/x", "a b/x"));
    EXPECT_TRUE(quorvel::comes_before("a\\x", "a b\\x"));
    EXPECT_TRUE(quorvel::comes_before("a/z", "a\x01"));
    EXPECT_FALSE(quorvel::comes_before("a b/x", "a/x"));
    EXPECT_FALSE(quorvel::comes_before("a", "a"));
    EXPECT_TRUE(quorvel::is_rom_image("x.GbA"));
    EXPECT_TRUE(quorvel::is_rom_image(".gba"));
    EXPECT_TRUE(quorvel::is_rom_image("roms/.GBA"));
    EXPECT_FALSE(quorvel::is_rom_image("gba"));
    EXPECT_FALSE(quorvel::is_rom_image("x.gba "));
}

}  // namespace
