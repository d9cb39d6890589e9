// The program's entry point on POSIX systems.
#include <csignal>

#include "command_line.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        return quorvel::run_command_line(nullptr, {});
    }
    // A file-size limit then fails the write, which is reported, instead of killing the run.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return quorvel::run_command_line(argv[1], argv[1]);
}
