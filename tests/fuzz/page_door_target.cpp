// A fuzz target: the page's door into the core (src/doors/entry_web.cpp), built for this machine,
// called as a page's script might call it, in any order: runs started, answered and let go by any
// number, in turn or not, names and paths of any bytes, sizes and offsets of any value, batches of
// paths that hold fewer than they say. Every answer must be JSON that says what a run of the core
// told the same answers says, named as the page knows the names: its request, its text to print,
// the fields of a read or a clear, and at the end the outcome, exit status and range cleared; a
// number not under way gets the end of a run answered out of turn; several files come to what
// the core's rule gives them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/rom_fix.hpp"
#include "core/selection.hpp"
#include "fuzz_input.hpp"

extern "C" {
// C linkage carries no parameter types, so a declaration here that differs from the door's own
// definition would still link and then pass wrong values. A change to one must be made in both.
const char* quorvel_facts();
unsigned char* quorvel_read_buffer();
// Neither quorvel_start nor quorvel_select_add takes a pointer or a length: their bytes are
// written to this buffer first, and the size asked for here is how their length is told.
char* quorvel_text_buffer(int size);
const char* quorvel_start(int run);
const char* quorvel_opened(int run, int opened);
const char* quorvel_state_is(int run, double size, double modified);
const char* quorvel_bytes_read(int run, double offset, int count);
const char* quorvel_cleared(int run, int stored);
void quorvel_end(int run);
void quorvel_select_start(int given_at_once, int shared);
void quorvel_select_add(int count);
const char* quorvel_select_end();
}

namespace {

using quorvel::FixRun;
using quorvel::Step;
using quorvel::fuzzing::FuzzInput;

// Aborts instead of throwing: libFuzzer counts that as a crash and keeps the input, and a handler
// for exceptions around the target can't swallow it. Unlike assert, it also holds in builds with
// NDEBUG.
void require(bool holds, const char* what) {
    if (!holds) {
        (void)std::fputs(what, stderr);
        (void)std::fputs("\n", stderr);
        std::abort();
    }
}

// JSON as the page's script reads it: objects, arrays, strings, whole numbers and null, nothing
// else, and nothing after the value. A value holds values: it is read by going down into them.
// NOLINTBEGIN(misc-no-recursion)
struct Json {
    std::variant<std::nullptr_t, double, std::string, std::vector<Json>, std::map<std::string, Json>> value;

    // Looks before it fetches, so a missing field or a value that is no object ends with a message
    // instead of an exception. The reference points into this value and lives no longer than it.
    [[nodiscard]] const Json& operator[](const std::string& key) const {
        const auto* object = std::get_if<std::map<std::string, Json>>(&value);
        require(object != nullptr && object->contains(key), "a field is missing");
        return object->at(key);
    }
    [[nodiscard]] const std::string& text() const {
        require(std::holds_alternative<std::string>(value), "not a string");
        return std::get<std::string>(value);
    }
    [[nodiscard]] double number() const {
        require(std::holds_alternative<double>(value), "not a number");
        return std::get<double>(value);
    }
};

// Reads by recursive descent over one shared position: each step leaves at_ just past what it
// took, and the next goes on from there. The text is only viewed, so it must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // No white space is skipped anywhere, so even a line end after the last bracket fails here.
    Json whole() {
        Json json = value();
        require(at_ == text_.size(), "more after the JSON");
        return json;
    }

private:
    char next() {
        require(at_ < text_.size(), "the JSON ends early");
        return text_[at_++];
    }
    // Near the end substr gives a shorter piece, which can't equal the word, so a cut-off "nul" is
    // refused without reading past the text.
    void expect(std::string_view word) {
        require(text_.substr(at_, word.size()) == word, "not JSON");
        at_ += word.size();
    }

    // The first character settles the kind of value. What is none of the known ones, such as true,
    // falls through to the number at the bottom and fails there for want of a digit.
    Json value() {
        require(at_ < text_.size(), "the JSON ends early");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            std::map<std::string, Json> object;
            // Taken through substr because the text may end right after the brace: that gives an
            // empty piece, and next() then reports the early end.
            if (text_.substr(at_, 1) == "}") {
                ++at_;
                return {object};
            }
            for (;;) {
                require(next() == '"', "a key is not a string");
                std::string key = string();
                require(next() == ':', "no colon");
                // The value is read before the insertion is tried, and emplace refuses a key
                // already there. A page's own parser would quietly keep the later of the two, so
                // the repeat must be caught here.
                require(object.emplace(key, value()).second, "a key twice");
                const char after = next();
                if (after == '}') {
                    return {object};
                }
                require(after == ',', "no comma");
            }
        }
        if (c == '[') {
            ++at_;
            std::vector<Json> array;
            if (text_.substr(at_, 1) == "]") {
                ++at_;
                return {array};
            }
            for (;;) {
                array.push_back(value());
                const char after = next();
                if (after == ']') {
                    return {array};
                }
                require(after == ',', "no comma");
            }
        }
        if (c == '"') {
            ++at_;
            return {string()};
        }
        if (c == 'n') {
            expect("null");
            return {nullptr};
        }
        // Takes a sign and digits and stops at the first other character: "-12}" gives -12 and
        // leaves the brace to the caller. A fraction is refused the same way, since the caller
        // then meets the point where it wants a comma or an end.
        const std::size_t start = at_;
        if (text_.substr(at_, 1) == "-") {
            ++at_;
        }
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        require(at_ > start, "not JSON");
        return {std::stod(std::string{text_.substr(start, at_ - start)})};
    }

    // Called with the opening quote already taken, and returns with the closing one taken too.
    // Bytes from 0x80 up are kept as they are, with no check that they form valid UTF-8.
    std::string string() {
        std::string text;
        for (char c = next(); c != '"'; c = next()) {
            // The cast matters where char is signed: without it each byte from 0x80 up would be
            // negative and be refused as a control character.
            require(static_cast<unsigned char>(c) >= 0x20, "a control character in a string");
            if (c != '\\') {
                text += c;
                continue;
            }
            const char escaped = next();
            if (escaped == 'u') {
                unsigned code = 0;
                for (int digit = 0; digit < 4; ++digit) {
                    const char hex = next();
                    code = code * 16 + static_cast<unsigned>(hex <= '9' ? hex - '0' : hex - 'a' + 10);
                }
                require(code < 0x20, "an escape the door does not write");
                text += static_cast<char>(code);
            } else {
                require(escaped == '"' || escaped == '\\', "an escape the door does not write");
                text += escaped;
            }
        }
        return text;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};
// NOLINTEND(misc-no-recursion)

Json answer(const char* text) {
    // The result owns its strings, so nothing of the door's memory is held once this returns. The
    // text is read up to its first zero byte, so a zero byte in a name has to come out escaped.
    require(text != nullptr, "no answer");
    return JsonReader{text}.whole();
}

// The names are written out here, not taken from the door, so that a changed name there shows up.
// There is no catch-all case: a new kind of request doesn't compile until it is given a name.
std::string_view name_of(const quorvel::Request& request) {
    return std::visit(quorvel::Overloaded{
                          [](quorvel::Open) -> std::string_view { return "open"; },
                          [](quorvel::TellState) -> std::string_view { return "tellState"; },
                          [](const quorvel::Read&) -> std::string_view { return "read"; },
                          [](const quorvel::Clear&) -> std::string_view { return "clear"; },
                          [](quorvel::End) -> std::string_view { return "end"; },
                      },
                      request);
}

// Looked up with at(), which throws for an outcome not listed, so a new outcome needs its line
// here before a run can end with it.
const std::map<quorvel::Outcome, std::string_view> outcome_names = {
    {quorvel::Outcome::banner, "banner"},           {quorvel::Outcome::cant_open, "cant-open"},
    {quorvel::Outcome::own_output, "own-output"},   {quorvel::Outcome::cant_read, "cant-read"},
    {quorvel::Outcome::too_large, "too-large"},     {quorvel::Outcome::cant_write, "cant-write"},
    {quorvel::Outcome::removed, "removed"},         {quorvel::Outcome::nothing_changed, "nothing-changed"},
    {quorvel::Outcome::out_of_turn, "out-of-turn"},
};

// The reader holds numbers as doubles, so the core's are brought to the same form before
// comparing. Above 2^53 both sides round alike: 2^53 + 1 becomes 2^53 on each, and a difference
// that small goes unseen.
double number_of(std::uint64_t number) { return static_cast<double>(number); }

// The door's answer against what the core says to the same: the same request with the same
// fields, the same text, and at the end the same result.
void compare(const Json& json, const Step& step, const FixRun& run) {
    // Compared first because the kind of request decides which other fields are looked for below.
    require(json["request"].text() == name_of(step.request), "another request");
    require(json["print"].text() == step.print, "another text to print");
    const auto same_range = [&](quorvel::ByteRange range) {
        require(json["range"]["offset"].number() == number_of(range.offset) &&
                    json["range"]["length"].number() == number_of(range.length),
                "another range");
    };
    std::visit(
        quorvel::Overloaded{
            [](quorvel::Open) {},
            [](quorvel::TellState) {},
            [&](const quorvel::Read& read) {
                same_range(read.range);
                require(json["readFrom"].number() == number_of(read.read_from), "another lowest offset");
            },
            [&](const quorvel::Clear& clear) { same_range(clear.range); },
            [&](quorvel::End) {
                // The result is asked for only once the core's step is End; the steps before it
                // are judged by their request and text alone.
                const quorvel::RunResult& result = run.result();
                require(json["outcome"].text() == outcome_names.at(result.outcome), "another outcome");
                require(json["status"].number() == quorvel::exit_status(result.outcome), "another status");
                if (result.cleared) {
                    same_range(*result.cleared);
                } else {
                    require(std::holds_alternative<std::nullptr_t>(json["cleared"].value),
                            "a range not cleared");
                }
            },
        },
        step.request);
}

// The size is passed on even for an empty text, or the door would be left with the length of the
// one before. Only the copy is skipped then, as memcpy must not be given a null pointer even for
// no bytes. The longest text made here is a batch of 40 bytes.
void put_text(std::string_view text) {
    char* buffer = quorvel_text_buffer(static_cast<int>(text.size()));
    if (!text.empty()) {
        std::memcpy(buffer, text.data(), text.size());
    }
}

// A double as the page might give one, or not: whole numbers small and large, negative ones,
// fractions, infinities and not a number.
double any_number(FuzzInput& in) {
    // Three of the eight remainders, 5 to 7, fall to the default, so likely sizes come up most.
    // With the input used up, case 0 gives -0.0, which is not below zero and so counts as a size
    // of 0, not as a missing one.
    switch (in.byte() % 8) {
        case 0:
            return -static_cast<double>(in.up_to(100));
        case 1:
            // The largest of these round up to 2^64 as a double, one more than 64 bits can hold,
            // which tries the cap on conversion.
            return static_cast<double>(in.up_to(UINT64_MAX));
        case 2:
            return 0.5 + static_cast<double>(in.up_to(1000));
        case 3:
            return in.chance(128) ? 1e300 : -1e300;
        case 4:
            return std::numeric_limits<double>::quiet_NaN();
        default:
            // Goes two past the limit, so that sizes just under, at and just over it all occur.
            return static_cast<double>(in.up_to(quorvel::max_image_size + 2));
    }
}

void run_one(std::span<const std::uint8_t> data) {
    FuzzInput in(data);
    // What the core says, run by run, beside the door.
    constexpr int slots = 8;
    // Static, as the door's runs are: both outlast a single input. Both sets are therefore emptied
    // before anything else, or the outcome of an input would hang on the one before it and a
    // failure found could not be repeated from its file.
    static std::array<std::optional<FixRun>, slots> runs;
    for (auto& run : runs) {
        run.reset();
    }
    // Beyond the real numbers 0 to 7 this also ends -1 and 8, which no run can have and which must
    // do nothing.
    for (int number = -1; number <= slots; ++number) {
        quorvel_end(number);
    }
    const Json facts = answer(quorvel_facts());
    // Also ties slots to the door's own count of runs: were they to differ, the checks below would
    // expect an answer out of turn for a number the door accepts, or the reverse.
    require(facts["largestRead"].number() == number_of(quorvel::largest_read) &&
                facts["maxImageSize"].number() == number_of(quorvel::max_image_size) &&
                facts["mostRuns"].number() == slots,
            "the facts");

    // The cap keeps a long input from running on, and each turn takes at least one byte, so a
    // short one ends by itself.
    for (int calls = 0; calls < 64 && !in.used_up(); ++calls) {
        // Gives -1 to 8, one number outside the range at each end: a byte of 12 becomes 12 % 10 =
        // 2 and so run 1.
        const int number = static_cast<int>(in.up_to(slots + 1)) - 1;
        // The range is tested before the lookup, since -1 cast to an unsigned index is huge and
        // at() would throw.
        const bool under_way = number >= 0 && number < slots && runs.at(static_cast<std::size_t>(number));
        const std::uint8_t kind = in.byte() % 8;
        const char* text = nullptr;
        // Stays empty when no run goes by that number, and that alone decides, after the switch,
        // which of the two checks the answer gets.
        std::optional<Step> expected;
        // A run that has reached its end stays here until it is let go or started anew, so answers
        // given after the end are compared too.
        FixRun* run = under_way ? &*runs.at(static_cast<std::size_t>(number)) : nullptr;
        switch (kind) {
            case 0: {
                std::string name;
                for (std::uint64_t count = in.up_to(12); count > 0; --count) {
                    name += static_cast<char>(in.byte());
                }
                put_text(name);
                text = quorvel_start(number);
                if (number >= 0 && number < slots) {
                    // emplace destroys a run already under this number, so starting it again
                    // midway begins afresh, and the door has to do the same.
                    run = &runs.at(static_cast<std::size_t>(number)).emplace(std::string_view{name});
                    expected = run->start();
                }
                break;
            }
            case 1: {
                const bool opened = in.chance(200);
                text = quorvel_opened(number, opened ? 1 : 0);
                if (run != nullptr) {
                    // Passed on whatever the run was waiting for: the core's own reply to an
                    // answer out of turn is what the door's is measured by.
                    expected =
                        run->opened(opened ? quorvel::OpenResult::opened : quorvel::OpenResult::failed);
                }
                break;
            }
            case 2: {
                const double size = any_number(in);
                const double modified = any_number(in);
                text = quorvel_state_is(number, size, modified);
                if (run != nullptr) {
                    // The rule for turning a page's number into 64 bits. Written as !(value > 0)
                    // it sends not-a-number to 0 along with the negatives; from 2^64 up it gives
                    // the maximum, as the cast would be undefined there. So 1000.5 becomes 1000
                    // and 1e300 becomes UINT64_MAX.
                    const auto whole = [](double value) {
                        return !(value > 0)                      ? 0
                               : value >= 18446744073709551616.0 ? UINT64_MAX
                                                                 : static_cast<std::uint64_t>(value);
                    };
                    // Only a size below zero means no state at all. A size that is not a number
                    // fails that test and gives a state of size 0, and a negative time just counts
                    // as 0.
                    expected = run->state_is(
                        size < 0 ? std::nullopt
                                 : std::optional{quorvel::FileState{whole(size), whole(modified)}});
                }
                break;
            }
            case 3: {
                const auto offset = static_cast<double>(in.up_to(quorvel::max_image_size + 2));
                const int count = in.chance(8) ? -1 : static_cast<int>(in.up_to(quorvel::largest_read + 2));
                unsigned char* buffer = quorvel_read_buffer();
                // The count told to the door may be -1 or up to two past the largest read, but the
                // fill must stay inside the buffer, so its length is clamped first.
                const auto length =
                    static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(quorvel::largest_read)));
                const bool all_ff = in.chance(200);
                std::memset(buffer, all_ff ? 0xFF : 0x42, length);
                text = quorvel_bytes_read(number, offset, count);
                if (run != nullptr) {
                    // A count outside the range is a failed read to the core. A count of 0 is not:
                    // it is a read that gave an empty span.
                    const bool fits = count >= 0 && static_cast<std::size_t>(count) <= quorvel::largest_read;
                    expected = run->bytes_read(
                        static_cast<std::uint64_t>(offset),
                        fits ? std::optional{std::span<const unsigned char>{buffer, length}} : std::nullopt);
                }
                break;
            }
            case 4: {
                const bool stored = in.chance(200);
                text = quorvel_cleared(number, stored ? 1 : 0);
                if (run != nullptr) {
                    expected = run->cleared(stored);
                }
                break;
            }
            case 5:
                // Ending a run gives no text, so this case goes straight to the next call. Later
                // calls with the number must then be answered out of turn.
                quorvel_end(number);
                if (number >= 0 && number < slots) {
                    runs.at(static_cast<std::size_t>(number)).reset();
                }
                continue;
            default: {
                // Several files given at once, in batches some of which hold less than they say.
                const int given_at_once = static_cast<int>(in.up_to(4));
                const bool shared = in.chance(64);
                quorvel_select_start(given_at_once, shared ? 1 : 0);
                // The number given at once is drawn apart from the paths that follow, so 0 to 4
                // may be promised and up to 15 added.
                quorvel::SelectionInTurn selection(
                    static_cast<std::size_t>(given_at_once),
                    shared ? quorvel::Handed::shared : quorvel::Handed::chosen);
                for (std::uint64_t batches = in.up_to(3); batches > 0; --batches) {
                    std::string batch;
                    std::vector<std::string> paths(in.size_up_to(5));
                    for (std::string& path : paths) {
                        for (std::uint64_t count = in.up_to(6); count > 0; --count) {
                            // So few letters make equal paths, and ones that differ only in case,
                            // likely. The two bytes of the accented letter can be drawn apart,
                            // giving broken UTF-8. The highest index, 12, is the x: one more would
                            // draw the closing zero byte, which would split a path in two.
                            path += static_cast<char>("ab/.GgBbAa\xC3\xA9x"[in.size_up_to(12)]);
                        }
                        // A batch is every path with a zero byte after it, then one flag byte for
                        // each path. "a" and "b/", the first in a folder, make 2 + 3 + 2 = 7
                        // bytes.
                        batch += path + '\0';
                    }
                    std::vector<bool> in_folder;
                    for (std::size_t index = 0; index < paths.size(); ++index) {
                        in_folder.push_back(in.chance(128));
                        batch += in_folder.back() ? '\1' : '\0';
                    }
                    const std::size_t cut = in.chance(16) ? in.size_up_to(batch.size()) : batch.size();
                    put_text(std::string_view{batch}.substr(0, cut));
                    // The full count is told even when the cut took some of the paths away.
                    quorvel_select_add(static_cast<int>(paths.size()));
                    // What the batch holds: the paths that end before the cut, and of them those
                    // whose flags do.
                    std::size_t complete = 0;
                    // A path counts only if its zero byte, at index at + size, lies before the
                    // cut. With "a" and "b/" cut to 4 bytes, 0 + 1 < 4 finds the first, but 2 + 2
                    // < 4 fails, so one is complete.
                    for (std::size_t at = 0; complete < paths.size() && at + paths[complete].size() < cut;) {
                        at += paths[complete].size() + 1;
                        ++complete;
                    }
                    std::size_t flags_at = 0;
                    for (std::size_t index = 0; index < complete; ++index) {
                        flags_at += paths[index].size() + 1;
                    }
                    // The flags are read from just after the last path found.
                    for (std::size_t index = 0; index < complete && flags_at + index < cut; ++index) {
                        selection.add({paths[index], batch[flags_at + index] != 0});
                    }
                }
                const Json chosen = answer(quorvel_select_end());
                const quorvel::SelectionInTurn::Chosen of = selection.chosen();
                const auto places = [](const Json& json) {
                    std::vector<std::size_t> numbers;
                    for (const Json& place : std::get<std::vector<Json>>(json.value)) {
                        numbers.push_back(static_cast<std::size_t>(place.number()));
                    }
                    return numbers;
                };
                // The lists are compared in order, so the same places in another order fail too.
                require(places(chosen["images"]) == of.images && places(chosen["named"]) == of.named &&
                            chosen["leftAlone"].number() == number_of(of.left_alone),
                        "several files come to another choice");
                // The core's runs are untouched by a selection, so one made in the middle of a run
                // must not disturb the door's either: the later answers of that run would show it.
                continue;
            }
        }
        // Read before the two cases part, so an answer for an unknown number must be well-formed
        // JSON as well.
        const Json json = answer(text);
        if (expected) {
            compare(json, *expected, *run);
        } else {
            // No run under way by that number: the end of one answered out of turn.
            require(json["request"].text() == "end" && json["outcome"].text() == "out-of-turn" &&
                        json["status"].number() == 1 && json["print"].text().empty(),
                    "an answer for a run not under way");
        }
    }
}

}  // namespace

// libFuzzer expects 0 for an input that ran; failures leave through abort. An empty input may come
// with a null pointer, which a span of size 0 allows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one({data, size});
    return 0;
}
