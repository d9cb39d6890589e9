// Every line the program prints stands in each document that lists the lines, exactly as the
// program prints it, with PATH for a path (%s) and N for a number (%d): the README's table, the
// manual page, the list the Linux and Windows archives' READMEs share, and the Windows window's
// lines in the Windows archive's README. A line changed in the code fails here until the
// documents follow, and so does a document changed on its own: the README's and the manual
// page's tables hold no line the program does not print.
#include "core/console_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using quorvel::Shown;

// A pattern for the line as the documents write it, without its line ending: each placeholder
// stands for its name (PATH, N) or for a value, as in an example (C:\Games\game.gba, 600).
std::regex documented(std::string_view format) {
    std::string pattern;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format.substr(at, 2) == "%s") {
            pattern += "(PATH|.+)";
            ++at;
        } else if (format.substr(at, 2) == "%d") {
            pattern += "(N|[0-9]+)";
            ++at;
        } else if (format[at] != '\n') {
            if (std::string_view(R"(\^$.|?*+()[]{})").find(format[at]) != std::string_view::npos) {
                pattern += '\\';
            }
            pattern += format[at];
        }
    }
    return std::regex(pattern);
}

std::vector<std::string> lines_of(const std::string& name) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in) << "cannot read " << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A manual page's line in bold as it reads: ".B a b" is "a b", and ".BI "a " b" alternates fonts
// with nothing between the arguments, so it is "a b"; \- is a hyphen, \& nothing.
std::string man_text(const std::string& request) {
    std::istringstream in(request);
    std::string macro;
    in >> macro;
    std::vector<std::string> arguments;
    for (char next = 0; in >> std::ws && in.get(next);) {
        std::string argument;
        if (next == '"') {
            std::getline(in, argument, '"');
        } else {
            in.unget();
            in >> argument;
        }
        arguments.push_back(argument);
    }
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty() && macro == ".B") {
            text += ' ';
        }
        text += argument;
    }
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '-' || text[at + 1] == '&')) {
            plain += text[at + 1] == '-' ? "-" : "";
            ++at;
        } else {
            plain += text[at];
        }
    }
    return plain;
}

struct Document {
    const char* name;
    Shown lists;
    // Whether this line of the document shows the line.
    bool (*shows)(const std::string& document_line, const std::regex& line);
};

TEST(ConsoleLines, StandInEveryDocumentAsTheProgramPrintsThem) {
    const auto in_backticks = [](const std::string& text, const std::regex& line) {
        for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
            const std::size_t close = text.find('`', open + 1);
            if (close == std::string::npos) {
                break;
            }
            if (std::regex_match(text.substr(open + 1, close - open - 1), line)) {
                return true;
            }
            open = close;
        }
        return false;
    };
    // An indented list or example: the line, then the end or a column of its own.
    const auto indented = [](const std::string& text, const std::regex& line) {
        if (text.rfind("  ", 0) != 0) {
            return false;
        }
        const std::string rest = text.substr(2);
        const std::size_t column = rest.find("  ");
        return std::regex_match(rest, line) ||
               (column != std::string::npos && std::regex_match(rest.substr(0, column), line));
    };
    const auto in_bold = [](const std::string& text, const std::regex& line) {
        return (text.rfind(".B ", 0) == 0 || text.rfind(".BI ", 0) == 0) &&
               std::regex_match(man_text(text), line);
    };
    const Document documents[] = {
        {"README.md", Shown::everywhere, in_backticks},
        {"doc/quorvel.1.in", Shown::everywhere, in_bold},
        {"doc/release/lines.txt", Shown::everywhere, indented},
        {"doc/release/README-windows.txt.in", Shown::in_own_window, indented},
    };
    for (const Document& document : documents) {
        const std::vector<std::string> text = lines_of(document.name);
        for (const quorvel::ConsoleLine& console_line : quorvel::console_lines) {
            if (console_line.shown != document.lists) {
                continue;
            }
            const std::regex line = documented(console_line.format);
            EXPECT_TRUE(
                std::any_of(text.begin(), text.end(),
                            [&](const std::string& text_line) { return document.shows(text_line, line); }))
                << document.name << " does not show the line \""
                << console_line.format.substr(0, console_line.format.size() - 1) << "\"";
        }
    }
}

// What a table of the lines names: the first cell of each row under "| Line | When |" in the
// README, the tag of each entry of the manual page's OUTPUT.
std::vector<std::string> readme_table() {
    std::vector<std::string> named;
    const std::vector<std::string> text = lines_of("README.md");
    auto row = std::find(text.begin(), text.end(), "| Line | When |");
    EXPECT_NE(row, text.end()) << "the README has no table of the lines";
    for (; row != text.end() && row->rfind('|', 0) == 0; ++row) {
        if (row->rfind("| `", 0) == 0) {
            named.push_back(row->substr(3, row->find("` |") - 3));
        }
    }
    return named;
}

std::vector<std::string> manual_output() {
    std::vector<std::string> named;
    const std::vector<std::string> text = lines_of("doc/quorvel.1.in");
    auto line = std::find(text.begin(), text.end(), ".SH OUTPUT");
    EXPECT_NE(line, text.end()) << "the manual page has no OUTPUT";
    for (; line != text.end() && std::next(line) != text.end(); ++line) {
        if (line->rfind(".SH", 0) == 0 && *line != ".SH OUTPUT") {
            break;
        }
        if (*line == ".TP") {
            named.push_back(man_text(*std::next(line)));
        }
    }
    return named;
}

TEST(ConsoleLines, TheTablesOfLinesHoldNoLineTheProgramDoesNotPrint) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> tables = {
        {"README.md", readme_table()},
        {"doc/quorvel.1.in", manual_output()},
    };
    for (const auto& [name, named] : tables) {
        const auto everywhere =
            std::count_if(std::begin(quorvel::console_lines), std::end(quorvel::console_lines),
                          [](const quorvel::ConsoleLine& line) { return line.shown == Shown::everywhere; });
        EXPECT_EQ(named.size(), static_cast<std::size_t>(everywhere) + 1)
            << name << ": its lines and the dots";
        for (const std::string& line : named) {
            // The dots are the one output not in the list.
            EXPECT_TRUE(line == "..." ||
                        std::any_of(std::begin(quorvel::console_lines), std::end(quorvel::console_lines),
                                    [&](const quorvel::ConsoleLine& console_line) {
                                        return console_line.shown == Shown::everywhere &&
                                               std::regex_match(line, documented(console_line.format));
                                    }))
                << name << " lists \"" << line << "\", which the program does not print";
        }
    }
}

}  // namespace
