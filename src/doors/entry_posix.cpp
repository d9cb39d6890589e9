// The program's entry point on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "command_line.hpp"
#include "core/rom_fix.hpp"

namespace {

// A closed standard descriptor would be the one the image's open is given, and every line
// printed after it would go into the image: the null device takes the place of any that is
// closed. False when one stays closed.
bool open_standard_descriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, since those below it are open.
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device != descriptor) {
            if (null_device >= 0) {
                close(null_device);
            }
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!open_standard_descriptors()) {
        return quorvel::exit_failed;
    }
    if (argc < 2) {
        return quorvel::exit_status(quorvel::run_command_line(nullptr, {}).outcome);
    }
    // A file-size limit then fails the write, which is reported, instead of killing the run; and
    // a reader of the lines that has gone (quorvel game.gba | head -n 1) loses the lines that
    // follow, not the fix.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)std::signal(SIGPIPE, SIG_IGN);
    return quorvel::exit_status(quorvel::run_command_line(argv[1], argv[1]).outcome);
}
