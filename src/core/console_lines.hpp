// Every line the program prints, in one list: each a format whose %s is a path exactly as given
// and whose %d is a decimal number, with its line ending. The progress dots are the one output
// not in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel {

enum class Line : std::size_t {
    banner,
    cant_open,
    opened,
    cant_read,
    too_large,
    size,
    removed,
    cant_write,
    nothing_changed,
    drop_hint,
    key_prompt,
    files_fixed,
    left_alone,
    more_left_alone,
    not_fixed,
    not_looked_into,
    why_read_only,
    why_write_protected,
    why_folder,
    why_device,
    why_in_use,
    why_missing,
    why_denied,
    why_disk_full,
};

// Where a line can appear: wherever the program runs, or only in a Windows console window the
// program has to itself (started from Explorer).
enum class Shown { everywhere, in_own_window };

struct ConsoleLine {
    Line line;
    std::string_view format;
    Shown shown;
};

inline constexpr std::array console_lines{
    ConsoleLine{Line::banner, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n",
                Shown::everywhere},
    ConsoleLine{Line::cant_open, "cant open file %s\n", Shown::everywhere},
    ConsoleLine{Line::opened, "Opened %s for fixing...\n", Shown::everywhere},
    ConsoleLine{Line::cant_read, "cant read file %s\n", Shown::everywhere},
    ConsoleLine{Line::too_large, "ROM larger than 128MBIT, nothing changed\n", Shown::everywhere},
    ConsoleLine{Line::size, "Opened ROM size = %d, %dMBIT\n", Shown::everywhere},
    ConsoleLine{Line::removed, "Removed %d FFs from ROM\n", Shown::everywhere},
    ConsoleLine{Line::cant_write, "cant write file %s\n", Shown::everywhere},
    ConsoleLine{Line::nothing_changed, "Nothing changed, file is ok\n", Shown::everywhere},
    ConsoleLine{Line::drop_hint, "To fix a ROM image, drop it onto quorvel.exe.\n", Shown::in_own_window},
    ConsoleLine{Line::key_prompt, "Press any key to close this window.\n", Shown::in_own_window},
    // After several files dropped at once: how many of them ended well.
    ConsoleLine{Line::files_fixed, "%d of %d files fixed or already ok.\n", Shown::in_own_window},
    // Then the files that were not ROM images, left alone (a handful by name, then a count), and
    // each ROM image not fixed, with why.
    ConsoleLine{Line::left_alone, "Left alone, not a ROM image (.gba): %s\n", Shown::in_own_window},
    ConsoleLine{Line::more_left_alone, "Left alone too: %d more files that are not ROM images.\n",
                Shown::in_own_window},
    ConsoleLine{Line::not_fixed, "Not fixed: %s\n", Shown::in_own_window},
    // Then each folder that could not be listed, with why: what is in it was not seen.
    ConsoleLine{Line::not_looked_into, "Not looked into: %s\n", Shown::in_own_window},
    // After "cant open file" or "cant write file": why, in plain words.
    ConsoleLine{Line::why_read_only, "Why: the file is read-only.\n", Shown::in_own_window},
    ConsoleLine{Line::why_write_protected, "Why: the disk or card is write-protected.\n",
                Shown::in_own_window},
    ConsoleLine{Line::why_folder, "Why: it is a folder, not a file.\n", Shown::in_own_window},
    ConsoleLine{Line::why_device, "Why: it names a device, not a file.\n", Shown::in_own_window},
    ConsoleLine{Line::why_in_use, "Why: another program is using it.\n", Shown::in_own_window},
    ConsoleLine{Line::why_missing, "Why: it isn't there.\n", Shown::in_own_window},
    ConsoleLine{Line::why_denied, "Why: access to it is denied.\n", Shown::in_own_window},
    ConsoleLine{Line::why_disk_full, "Why: the disk is full.\n", Shown::in_own_window},
};

// The list is indexed by Line.
inline constexpr bool lines_in_order = [] {
    for (std::size_t index = 0; index < console_lines.size(); ++index) {
        if (console_lines.at(index).line != static_cast<Line>(index)) {
            return false;
        }
    }
    return true;
}();
static_assert(lines_in_order, "console_lines must list every Line in the order of its values");

// A value for one placeholder: text for %s, a number for %d. Made implicitly, so that a call
// lists its values as they are: line_text(Line::size, {size, megabits}).
class LineValue {
public:
    LineValue(std::string_view text) : text_(text), is_number_(false) {}
    LineValue(std::int32_t number) : text_(std::to_string(number)), is_number_(true) {}

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] bool is_number() const { return is_number_; }

private:
    std::string text_;
    bool is_number_;
};

// The line with its placeholders replaced by the values, in order. A value's text is taken as it
// is, so a path that looks like a format is shown exactly as given.
std::string line_text(Line line, std::initializer_list<LineValue> values = {});

}  // namespace quorvel
