// What the core and the platform's file code both speak of: a file's state, how opening it went,
// and a range of its bytes. Nothing of the run is here, so the platform's code needs none of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// What the system says of an open file: its size, when its content last changed, and whether its
// path still leads to it. A file written, cut short or grown since it was last asked has another
// state.
struct FileState {
    std::uint64_t size = 0;
    // The time of its last change, in the system's own units; 0 where the door knows none.
    std::uint64_t modified = 0;
    // Whether the path it was opened by still leads to it. Once another file is renamed over that
    // path (editors and sync tools save so) or the path is removed, zeros written into the file
    // opened would never reach the file at the path. A door that opened no path of its own (the
    // page is handed its file) leaves it true.
    bool at_path = true;

    friend bool operator==(const FileState&, const FileState&) = default;
};

enum class OpenResult {
    opened,
    failed,
    // The file is where the program's own lines go (standard output or error): any line printed
    // would be written into the image.
    is_own_output,
};

// Bytes of the file: where they start, and how many.
struct ByteRange {
    std::uint64_t offset = 0;
    std::size_t length = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace quorvel
