#include "console_lines.hpp"

#include <cassert>

namespace quorvel {

std::string line_text(Line line, std::initializer_list<LineValue> values) {
    const std::string_view format = console_lines.at(static_cast<std::size_t>(line)).format;
    std::string text;
    text.reserve(format.size() + 64);
    const LineValue* value = values.begin();
    for (std::size_t at = 0; at < format.size(); ++at) {
        const bool placeholder = format[at] == '%' && at + 1 < format.size();
        if (placeholder && (format[at + 1] == 's' || format[at + 1] == 'd')) {
            assert(value != values.end() && value->is_number() == (format[at + 1] == 'd'));
            if (value != values.end()) {
                text += value->text();
                ++value;
            }
            ++at;
        } else {
            text += format[at];
        }
    }
    assert(value == values.end());
    return text;
}

}  // namespace quorvel
