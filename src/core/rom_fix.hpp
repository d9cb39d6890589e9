// The run of quorvel on one file, as plain data in and out: it does no input or output of its
// own. A door (the command line, the Windows window, the web page) carries out each request the
// run makes of it (open the file, tell its state, read a piece, clear the run), each with the data
// it needs, and answers with what it found; each request comes with the text to print before it
// is carried out. Every rule
// of the run, its lines, pieces and limits included, is here and nowhere else.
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

// The image is read backwards from its end in pieces, the first this long and each next one twice
// the one before, up to the longest, some cut short where a door reading ahead stopped (Read): a
// short run costs one read, a 16 MiB run 23, and no more than the longest piece is read before
// the run's start. The first piece asks for one byte more, beyond the image's end, which must
// not be there.
inline constexpr std::size_t first_piece = std::size_t{64} * 1024;
inline constexpr std::size_t longest_piece = std::size_t{1024} * 1024;
// The most bytes any one read asks for: a buffer this long takes any piece.
inline constexpr std::size_t largest_read = longest_piece + 1;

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
// Read the bytes of `range`, as many of them as the file has; answer with piece_read().
struct Read {
    ByteRange range;
    // How far back towards the file's start the door may read already, ahead of need, from this
    // offset up to `range`, in reads of its own choosing: the pieces asked for next, should this
    // one turn out to be all 0xFF too, lie there. A door reading all of it still reads at most a
    // quarter of the run more than the run, the byte beyond the end and the longest piece;
    // nothing beyond `range` until the first piece was all 0xFF. Doors that pay for each read
    // beyond its bytes read ahead. One that reads all of it whenever it is asked for bytes below
    // what it has read makes the fewest reads the bound allows: no piece reaches over where such
    // a read stopped, so the next is asked for once all above is known to be 0xFF.
    std::uint64_t read_ahead_from = 0;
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
// (none for own_output).
std::string last_line(const RunResult& result, std::string_view shown_path);

// One run on one file, shown by its name in the lines. Made, then started, then answered once
// for each request, in the order asked, until it asks for nothing more.
class FixRun {
public:
    // A run on the file shown as `shown_path`; with none, the run only prints the banner.
    explicit FixRun(std::optional<std::string_view> shown_path);

    Step start();
    Step opened(OpenResult result, std::uint32_t system_error = 0);
    Step state_is(std::optional<FileState> state);
    // The bytes read of the range asked for, as many as the file had (fewer at its end); none
    // when reading failed.
    Step piece_read(std::optional<std::span<const unsigned char>> bytes);
    Step cleared(bool stored, std::uint32_t system_error = 0);

    [[nodiscard]] const RunResult& result() const { return result_; }

private:
    enum class Phase { not_started, opening, first_state, reading, second_state, clearing, ended };

    Step ask(Request request);
    Step ask_for_piece();
    Step end(Outcome outcome);
    Step fail_reading();
    // The piece that ends where the last one read began, at `offset`.
    ByteRange piece_before(std::uint64_t offset);
    [[nodiscard]] std::uint64_t read_ahead_from() const;

    std::optional<std::string> shown_path_;
    Phase phase_ = Phase::not_started;
    FileState state_;
    ByteRange asked_;          // the piece asked for, its byte beyond the end included
    std::size_t beyond_ = 1;   // bytes asked for beyond the image's end: 1 for the first piece
    std::size_t run_ = 0;      // bytes of 0xFF found so far, back from the end
    std::size_t nominal_ = 0;  // the last piece's length, had no read ahead cut it short
    // Where a door that reads all it may ahead has read from, so far.
    std::uint64_t door_read_from_ = UINT64_MAX;
    std::string print_;
    RunResult result_;
};

}  // namespace quorvel
