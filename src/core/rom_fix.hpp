// The run of quorvel on one file, as plain data in and out: it does no input or output of its
// own. A door (the command line, the Windows window, the web page) carries out each request the
// run makes of it (open the file, tell its state, read, clear the run), each with the data it
// needs, and answers with what it did; each request comes with the text to print before it is
// carried out. Every rule of the run, its lines, reads and limits included, is here and nowhere
// else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "file_types.hpp"

namespace quorvel {

// The largest image the tool processes: 16 MiB, 128 megabits.
inline constexpr std::size_t max_image_size = std::size_t{16} * 1024 * 1024;

// The image is read backwards from its end. The run asks for the least it must know next, a piece
// as long as the run found so far, the first this long and none longer than the longest; a short
// run costs one read. It lets a door read further back in the same read, as far as a quarter of
// the run so far and the longest piece more allow, so that however a door reads, what it reads
// of a file is at most the run, a quarter of it, the longest piece and the byte beyond the end.
// The first read asks for that byte, which must not be there, and for nothing more.
inline constexpr std::size_t first_piece = std::size_t{64} * 1024;
inline constexpr std::size_t longest_piece = std::size_t{1024} * 1024;
// The most bytes one read may give: what the bound lets a door read at once below a run of r bytes
// known, r / 4 + longest_piece - 1 but no more than the rest of the largest image,
// max_image_size - r, is largest where the two meet.
inline constexpr std::size_t largest_read = (max_image_size - longest_piece) / 5 + longest_piece;

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// The length of the run of 0xFF bytes that ends at the bytes' last one. Nothing before the
// bytes' start is read.
std::size_t trailing_ff_length(std::span<const unsigned char> bytes);

// Whole megabits in an image of this many bytes, rounded down.
std::int32_t whole_megabits(std::int32_t image_size);

// What the run asks of its door next, each request with what it needs and nothing else.
// Open the file for reading and writing, never creating it; answer with opened().
struct Open {};
// Tell the open file's state; answer with state_is().
struct TellState {};
// Read at least the bytes of `range`, as many of them as the file has, and as many before them as
// the door chooses, from `read_from` on at the lowest, all in one read; answer with bytes_read().
// Doors that pay for each read beyond its bytes read from `read_from`.
struct Read {
    ByteRange range;
    std::uint64_t read_from = 0;
};
// Write zeros over `range`, have them stored on the medium and close the file; answer with
// cleared().
struct Clear {
    ByteRange range;
};
// The run is over: result() tells how it went.
struct End {};

using Request = std::variant<Open, TellState, Read, Clear, End>;

struct Step {
    // Printed before the request is carried out (it may be empty): the door's own copy.
    std::string print;
    Request request;
};

// One visitor made of several handlers, one for each request: std::visit(Overloaded{...}, request).
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// How a run ended.
enum class Outcome {
    banner,  // no file was named
    cant_open,
    own_output,  // the file is the program's own output, and nothing was printed
    cant_read,
    too_large,
    cant_write,
    removed,
    nothing_changed,
    // The door answered what was not asked, or out of turn: the run ended there, printing
    // nothing more and writing nothing.
    out_of_turn,
};

// What a run comes to, as far as it can't be told from its outcome.
struct RunResult {
    Outcome outcome = Outcome::banner;
    // The run cleared and stored, when it did.
    std::optional<ByteRange> cleared;
    // The system's error code that the door gave with the failed open or clearing write, else 0.
    std::uint32_t system_error = 0;
};

// The program's exit status after a run that ended so.
int exit_status(Outcome outcome);

// The run's last line, with its line end: its outcome in words, the file shown as `shown_path`
// (none for own_output and out_of_turn).
std::string last_line(const RunResult& result, std::string_view shown_path);

// One run on one file, shown by its name in the lines. Made, then started, then answered once
// for each request, in the order asked, until it asks for nothing more; any other answer ends it
// (out_of_turn), and once it has ended every answer is answered with End.
class FixRun {
public:
    // A run on the file shown as `shown_path`; with none, the run only prints the banner.
    explicit FixRun(std::optional<std::string_view> shown_path);

    Step start();
    Step opened(OpenResult result, std::uint32_t system_error = 0);
    Step state_is(std::optional<FileState> state);
    // The bytes read from `offset` on, as many as the file had up to the end of the range asked
    // for (fewer at its end); none when reading failed, whatever the offset.
    Step bytes_read(std::uint64_t offset, std::optional<std::span<const unsigned char>> bytes);
    Step cleared(bool stored, std::uint32_t system_error = 0);

    [[nodiscard]] const RunResult& result() const { return result_; }

private:
    enum class Phase { not_started, opening, first_state, reading, second_state, clearing, ended };

    Step ask(Request request);
    Step ask_to_read();
    Step end(Outcome outcome);
    // An answer not asked for, or out of turn, ends the run.
    Step out_of_turn();

    std::optional<std::string> shown_path_;
    Phase phase_ = Phase::not_started;
    FileState state_;
    // Where the bytes known so far begin: all from there to the image's end are 0xFF.
    std::uint64_t known_from_ = 0;
    Read asked_;
    std::string print_;
    RunResult result_;
};

}  // namespace quorvel
