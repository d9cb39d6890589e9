// Every line the program prints stands in each document that lists the lines, exactly as the
// program prints it, with PATH for a path (%s) and N for a number (%d): a line changed in the
// code fails here until the documents follow, and so does a document changed on its own.
#include "console_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorvel::Shown;

// The line as the documents write it: without its line ending, placeholders named.
std::string documented(std::string_view format) {
    std::string text;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format.substr(at, 2) == "%s") {
            text += "PATH";
            ++at;
        } else if (format.substr(at, 2) == "%d") {
            text += "N";
            ++at;
        } else if (format[at] != '\n') {
            text += format[at];
        }
    }
    return text;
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
    // Whether this line of the document shows the line as documented.
    bool (*shows)(const std::string& document_line, const std::string& line);
};

TEST(ConsoleLines, StandInEveryDocumentAsTheProgramPrintsThem) {
    const auto in_backticks = [](const std::string& text, const std::string& line) {
        return text.find('`' + line + '`') != std::string::npos;
    };
    // An indented list or example: the line, then the end or a column of its own.
    const auto indented = [](const std::string& text, const std::string& line) {
        return text.rfind("  " + line, 0) == 0 &&
               (text.size() == line.size() + 2 || text.compare(line.size() + 2, 2, "  ") == 0);
    };
    const auto in_bold = [](const std::string& text, const std::string& line) {
        return (text.rfind(".B ", 0) == 0 || text.rfind(".BI ", 0) == 0) && man_text(text) == line;
    };
    const Document documents[] = {
        {"README.md", Shown::everywhere, in_backticks},
        {"README.md", Shown::in_own_window, in_backticks},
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
            const std::string line = documented(console_line.format);
            EXPECT_TRUE(
                std::any_of(text.begin(), text.end(),
                            [&](const std::string& text_line) { return document.shows(text_line, line); }))
                << document.name << " does not show the line \"" << line << "\"";
        }
    }
}

}  // namespace
