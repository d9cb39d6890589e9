/*
 * Starts the tool with fork and execvp, with its output on two pipes that the parent reads until
 * both end, a read limit is reached or the deadline passes. The parent builds the argument list
 * and the pipes before the fork; the child then sets up its own streams, limits and user, so the
 * test process keeps its own. Setup that fails in the child shows as exit status 126, and a
 * program that cannot be executed as 127. The remaining functions tell tests about the conditions
 * they run under.
 */
#include "tool_runner.hpp"

#include "tool_location.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

// Serves as both the user and the group id when the child gives up root.
constexpr uid_t nobody = 65534;
constexpr auto time_limit = std::chrono::seconds(20);

// Runs in the child after the fork and never returns: it ends in the new program or in _exit,
// which skips the exit handlers and stream buffers copied from the test process.
[[noreturn]] void start_child(const std::vector<std::string>& argv_text, int out_fd, int err_fd,
                              const ChildLimits& limits) {
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_fd, STDERR_FILENO) < 0 ||
        dup2(null_fd, STDIN_FILENO) < 0) {
        _exit(126);
    }
    // Opened while the child still has the test's user and no file size limit. The file replaces
    // the pipe on that stream, so run_tool then captures nothing from it.
    if (const auto& onto = limits.stream_onto_file) {
        const int file = open(onto->file.c_str(), onto->append ? O_WRONLY | O_APPEND : O_RDWR);
        if (file < 0 || dup2(file, onto->stream) < 0) {
            _exit(126);
        }
        close(file);
    }
    // The test's own disposition would be inherited if it ignored the signal.
    (void)std::signal(SIGPIPE, SIG_DFL);
    // Closing comes after the redirections: open returns the lowest free descriptor, so an earlier
    // close would let the file land on a standard stream's number.
    for (int stream = 0; stream < 3; ++stream) {
        if (limits.closed_streams.at(static_cast<std::size_t>(stream))) {
            close(stream);
        }
    }
    // With the signal ignored, which execvp preserves, a write past the limit fails with EFBIG
    // instead of killing the program.
    if (limits.max_file_size) {
        (void)std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*limits.max_file_size, *limits.max_file_size};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.max_address_space) {
        const rlimit limit{*limits.max_address_space, *limits.max_address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    // The groups go first, since after setuid the process no longer has the right to change them.
    if (limits.as_ordinary_user &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        _exit(126);
    }
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (const std::string& text : argv_text) {
        argv.push_back(const_cast<char*>(text.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A pipe whose ends the program under test does not inherit.
bool open_pipe(std::array<int, 2>& ends) {
    // The flag belongs to a descriptor and dup2 does not copy it, so the child's streams 1 and 2
    // survive execvp while these ends close. A read end left open in the program would keep it
    // from getting SIGPIPE once the parent stops reading.
    return pipe(ends.data()) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
           fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

bool running_as_root() { return geteuid() == 0; }

// The macro expands to nothing or to string literals each followed by a comma, as its use in
// run_tool requires.
bool runs_emulated() { return !std::vector<std::string>{QUORVEL_TOOL_LAUNCHER}.empty(); }

bool address_space_limit_holds(unsigned long limit) {
    // Some emulators accept the limit and do not enforce it: a child under it tries to map more.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit rlimit_as{limit, limit};
        if (setrlimit(RLIMIT_AS, &rlimit_as) != 0) {
            _exit(1);
        }
        // One byte more than the limit must fail to map, so a failed mapping is the child's
        // success, status 0. A failed fork or setrlimit counts as a limit that does not hold.
        void* mapping = mmap(nullptr, limit + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(mapping == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path built_program() { return QUORVEL_EXE; }

std::filesystem::path built_program_without_o_path() { return QUORVEL_WITHOUT_O_PATH_EXE; }

ToolRun run_tool(const std::vector<std::filesystem::path>& arguments, const ChildLimits& limits) {
    // The order is starter, launcher, program, arguments: with started_by {"strace", "-f"} and no
    // launcher, the child executes strace, which gets the program's path as its third word.
    std::vector<std::string> argv_text = limits.started_by;
    const std::vector<std::string> program{
        QUORVEL_TOOL_LAUNCHER limits.program.value_or(built_program()).string()};
    argv_text.insert(argv_text.end(), program.begin(), program.end());
    for (const auto& argument : arguments) {
        argv_text.push_back(argument.string());
    }
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    if (!open_pipe(out_pipe) || !open_pipe(err_pipe)) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        start_child(argv_text, out_pipe[1], err_pipe[1], limits);
    }
    // The parent must drop its write ends, or its reads would never see the end of the streams.
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::size_t output_left = limits.output_read_limit.value_or(SIZE_MAX);
    if (output_left == 0) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    ToolRun run;
    std::array<pollfd, 2> streams{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // A descriptor of -1 is skipped by poll, so a read limit of 0 leaves just standard error to
    // wait for.
    int open_streams = out_pipe[0] < 0 ? 1 : 2;
    while (open_streams > 0) {
        // The deadline covers the whole run and is not extended by output. Less than a millisecond
        // left truncates to 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        if (poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            if (streams[index].fd < 0 || streams[index].revents == 0) {
                continue;
            }
            std::array<char, 65536> chunk{};
            // Never reads past the limit: with 100,000 bytes allowed, a full first read of 65,536
            // leaves at most 34,464 for the next.
            const std::size_t wanted = index == 0 ? std::min(chunk.size(), output_left) : chunk.size();
            const ssize_t got = read(streams[index].fd, chunk.data(), wanted);
            if (got > 0) {
                sinks[index]->append(chunk.data(), static_cast<std::size_t>(got));
            }
            if (index == 0 && got > 0) {
                output_left -= static_cast<std::size_t>(got);
            }
            // End of file, a read error and a used-up limit all retire the stream. Closing at the
            // limit is what makes the program's later writes fail.
            if (got <= 0 || (index == 0 && output_left == 0)) {
                close(streams[index].fd);
                streams[index].fd = -1;
                --open_streams;
            }
        }
    }
    // Streams are still open here when the loop was left early.
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) {
            close(stream.fd);
        }
    }
    int status = 0;
    // Reaps the child, also after SIGKILL, so that no zombie stays behind.
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) && !run.timed_out ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace quorvel::testing
