// The built executable on real files in a temporary folder: whole output, exit status, bytes.
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using quorvel::testing::ChildLimits;
using quorvel::testing::run_tool;
using quorvel::testing::ToolRun;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t mib = std::size_t{1024} * 1024;
constexpr std::size_t limit = 16 * mib;

// Bytes with no 0xFF in them (so the run is exactly what a test appends), then n bytes 0xFF.
Bytes rom(std::size_t body_size, std::size_t ff_tail) {
    Bytes image(body_size);
    std::minstd_rand random(static_cast<std::uint32_t>(body_size));
    std::generate(image.begin(), image.end(), [&] { return static_cast<unsigned char>(random() % 255); });
    image.insert(image.end(), ff_tail, 0xFF);
    return image;
}

Bytes cleared(Bytes image, std::size_t ff_tail) {
    std::fill(image.end() - static_cast<std::ptrdiff_t>(ff_tail), image.end(), 0x00);
    return image;
}

std::string dots(std::size_t count) { return std::string(count, '.') + "\n"; }

// A path as the tool prints it: in UTF-8.
std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's name holds a '/', which would make the folder a nested one.
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = fs::temp_directory_path() /
                  ("quorvel-" + name + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path write(const fs::path& name, const Bytes& bytes) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // An old time stamp shows afterwards whether the file was written at all.
        fs::last_write_time(path, old_time());
        return path;
    }

    static Bytes read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Whole seconds, which every file system keeps exactly.
    static fs::file_time_type old_time() {
        static const fs::file_time_type time =
            std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
            std::chrono::hours(24 * 1000);
        return time;
    }

    static void expect_untouched(const fs::path& path, const Bytes& before) {
        EXPECT_EQ(read(path), before);
        EXPECT_EQ(fs::last_write_time(path), old_time()) << "the file was written";
    }

    static ToolRun run(const std::vector<fs::path>& arguments, const ChildLimits& limits = {}) {
        ToolRun result = run_tool(arguments, limits);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.err, "") << "nothing goes to standard error";
        return result;
    }

    fs::path folder_;
};

TEST_F(Cli, WithoutAPathPrintsOnlyTheBanner) {
    const ToolRun result = run({});
    EXPECT_EQ(result.out, "Quorvel v1 - remove all FFs at the end of a GBA rom file\n");
    EXPECT_EQ(result.status, 2);
}

TEST_F(Cli, ClearsTheTrailingRunOfA4MiBImageAndIgnoresFurtherArguments) {
    const Bytes before = rom(4 * mib - 600, 600);
    const fs::path path = write("game.gba", before);
    const fs::path other = write("other.gba", rom(10, 5));

    const ToolRun result = run({path, other, "--ignored"});

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" +
                              "Opened ROM size = 4194304, 32MBIT\n" + "...\n" + "Removed 600 FFs from ROM\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read(path), cleared(before, 600));
    expect_untouched(other, rom(10, 5));

    // The fixed file now ends in 0x00: a second run finds nothing to do.
    fs::last_write_time(path, old_time());
    const ToolRun again = run({path});
    EXPECT_EQ(again.out, "Opened " + shown(path) + " for fixing...\n" +
                             "Opened ROM size = 4194304, 32MBIT\n\nNothing changed, file is ok\n");
    EXPECT_EQ(again.status, 0);
    expect_untouched(path, cleared(before, 600));
}

TEST_F(Cli, FixesTheImageWithStandardStreamsClosed) {
    // Started with a standard stream closed (as from cron or a daemon), the program must not
    // let the image take its place: the lines would then be written into the image.
    const Bytes before = rom(1024, 2 * mib);
    const std::string lines = "Opened PATH for fixing...\nOpened ROM size = 2098176, 16MBIT\n" + dots(8192) +
                              "Removed 2097152 FFs from ROM\n";
    struct Case {
        const char* name;
        std::array<bool, 3> closed;
    };
    for (const Case& c : {Case{"input", {true, false, false}}, Case{"output", {false, true, false}},
                          Case{"error", {false, false, true}}, Case{"all three", {true, true, true}}}) {
        const fs::path path = write("big.gba", before);
        ChildLimits closed;
        closed.closed_streams = c.closed;

        const ToolRun result = run({path}, closed);

        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(fs::file_size(path), before.size()) << c.name;
        EXPECT_EQ(read(path), cleared(before, 2 * mib)) << c.name;
        if (!c.closed[1]) {
            std::string expected = lines;
            expected.replace(expected.find("PATH"), 4, shown(path));
            EXPECT_EQ(result.out, expected) << c.name;
        }
    }
}

TEST_F(Cli, FixesTheImageWhenTheReaderOfItsLinesHasGone) {
    // quorvel big.gba | true, or | head -c 10: the lines that can't be written are lost, and the
    // fix goes on. A 16 MiB run's dots fill the output's buffer before the image is written.
    const Bytes before(limit, 0xFF);
    for (const std::size_t bytes_read : {std::size_t{0}, std::size_t{10}}) {
        const fs::path path = write("big.gba", before);
        ChildLimits reader_gone;
        reader_gone.output_read_limit = bytes_read;

        const ToolRun result = run({path}, reader_gone);

        EXPECT_EQ(result.status, 0) << bytes_read << " bytes read";
        EXPECT_EQ(result.out, ("Opened " + shown(path) + " for fixing...\n").substr(0, bytes_read));
        EXPECT_TRUE(read(path) == Bytes(limit, 0x00)) << bytes_read << " bytes read: the image is not fixed";
    }
}

TEST_F(Cli, RefusesTheImageWhenItsOwnLinesWouldGoIntoIt) {
    // quorvel game.gba 1<> game.gba, >> game.gba or 2>> game.gba: whatever it printed would be
    // written into the image, so it prints nothing and leaves the image as it is.
    const Bytes before = rom(1000, 600);
    struct Case {
        const char* shell;
        int stream;
        bool append;
    };
    for (const Case& c : {Case{"1<>", 1, false}, Case{">>", 1, true}, Case{"2>>", 2, true}}) {
        const fs::path path = write("game.gba", before);
        ChildLimits onto_image;
        onto_image.stream_onto_file = quorvel::testing::StreamOntoFile{c.stream, path, c.append};

        const ToolRun result = run({path}, onto_image);

        EXPECT_EQ(result.status, 1) << c.shell;
        EXPECT_EQ(result.out, "") << c.shell;
        expect_untouched(path, before);
    }
}

struct Shape {
    const char* name;
    std::size_t body_size;
    std::size_t ff_tail;
    const char* size_report;
    std::string scan_and_result;

    friend void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }
};

class CliShapes : public Cli, public ::testing::WithParamInterface<Shape> {};

TEST_P(CliShapes, ReportsAndClearsExactly) {
    const Shape& shape = GetParam();
    Bytes before = rom(shape.body_size, shape.ff_tail);
    if (shape.body_size > 3) {
        before[2] = 0xFF;  // an 0xFF inside the image stays
    }
    const fs::path path = write("rom.gba", before);

    const ToolRun result = run({path});

    EXPECT_EQ(result.out,
              "Opened " + shown(path) + " for fixing...\n" + shape.size_report + shape.scan_and_result);
    EXPECT_EQ(result.status, 0);
    if (shape.ff_tail == 0) {
        expect_untouched(path, before);
    } else {
        EXPECT_EQ(read(path), cleared(before, shape.ff_tail));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, CliShapes,
    ::testing::Values(
        Shape{"Empty", 0, 0, "Opened ROM size = 0, 0MBIT\n", "Nothing changed, file is ok\n"},
        Shape{"NoTrailingFF", 4096, 0, "Opened ROM size = 4096, 0MBIT\n", "\nNothing changed, file is ok\n"},
        Shape{"OneFF", 99, 1, "Opened ROM size = 100, 0MBIT\n", ".\nRemoved 1 FFs from ROM\n"},
        Shape{"Run256", 1000, 256, "Opened ROM size = 1256, 0MBIT\n", ".\nRemoved 256 FFs from ROM\n"},
        Shape{"Run257", 1000, 257, "Opened ROM size = 1257, 0MBIT\n", "..\nRemoved 257 FFs from ROM\n"},
        Shape{"AllFF", 0, 1000, "Opened ROM size = 1000, 0MBIT\n", "....\nRemoved 1000 FFs from ROM\n"},
        Shape{"JustUnder4MiB", 4 * mib - 2, 1, "Opened ROM size = 4194303, 31MBIT\n",
              ".\nRemoved 1 FFs from ROM\n"},
        Shape{"Full16MiBAllFF", 0, limit, "Opened ROM size = 16777216, 128MBIT\n",
              dots(65536) + "Removed 16777216 FFs from ROM\n"},
        Shape{"Full16MiBNoTrailingFF", limit, 0, "Opened ROM size = 16777216, 128MBIT\n",
              "\nNothing changed, file is ok\n"}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST_F(Cli, RefusesAnImageLargerThan16MiBWithoutTouchingIt) {
    // Clearing the run that ends at 16 MiB would change bytes in the middle of this image.
    const Bytes before = rom(limit - 10, 20);
    const fs::path path = write("big.gba", before);

    const ToolRun result = run({path});

    EXPECT_EQ(result.out,
              "Opened " + shown(path) + " for fixing...\n" + "ROM larger than 128MBIT, nothing changed\n");
    EXPECT_EQ(result.status, 1);
    expect_untouched(path, before);
}

TEST_F(Cli, RefusesAnImageLargerThan4GiBWithoutTouchingIt) {
    // A sparse file, so it takes no room; a 32-bit program needs 64-bit file offsets to open it.
    const fs::path path = folder_ / "huge.gba";
    constexpr std::streamoff size = (std::streamoff{4} << 30) + 4096;
    {
        std::ofstream out(path, std::ios::binary);
        out.write("GBA!", 4);
        out.seekp(size - 4);
        out.write("\xFF\xFF\xFF\xFF", 4);
    }
    fs::last_write_time(path, old_time());

    const ToolRun result = run({path});

    EXPECT_EQ(result.out,
              "Opened " + shown(path) + " for fixing...\n" + "ROM larger than 128MBIT, nothing changed\n");
    EXPECT_EQ(result.status, 1);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), size);
    std::string head(4, '\0');
    std::string tail(4, '\0');
    in.seekg(0).read(head.data(), 4);
    in.seekg(size - 4).read(tail.data(), 4);
    EXPECT_EQ(head, "GBA!");
    EXPECT_EQ(tail, "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(fs::last_write_time(path), old_time()) << "the file was written";
}

TEST_F(Cli, ShowsUnusualNamesExactly) {
    for (const char8_t* name : {u8"ポケット.gba", u8"café.gba", u8"100% %s %d.gba", u8"with space.gba"}) {
        const fs::path path = write(fs::path(name), rom(50, 3));
        const ToolRun result = run({path});
        EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" +
                                  "Opened ROM size = 53, 0MBIT\n.\nRemoved 3 FFs from ROM\n")
            << shown(path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read(path), cleared(rom(50, 3), 3));
    }
}

TEST_F(Cli, CantOpenAMissingFileAndDoesNotCreateIt) {
    for (const fs::path& path : {folder_ / "missing.gba", fs::path(""), folder_ / "no-dir" / "x.gba"}) {
        const ToolRun result = run({path});
        EXPECT_EQ(result.out, "cant open file " + shown(path) + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(Cli, CantOpenADirectory) {
    const ToolRun result = run({folder_});
    EXPECT_EQ(result.out, "cant open file " + shown(folder_) + "\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Cli, CantOpenAFileTheUserMayNotWrite) {
    const Bytes before = rom(10, 4);
    const fs::path path = write("read-only.gba", before);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ChildLimits as_user;
#ifndef _WIN32
    // Root may write any file: the tool runs as an ordinary user then, from a copy that user can
    // reach wherever the build lies (in root's home, of mode 700, say).
    if (quorvel::testing::running_as_root()) {
        fs::permissions(folder_, fs::perms::all);
        const fs::path program = folder_ / quorvel::testing::built_program().filename();
        fs::copy_file(quorvel::testing::built_program(), program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        as_user.as_ordinary_user = true;
        as_user.program = program;
    }
#endif

    const ToolRun result = run({path}, as_user);

    EXPECT_EQ(result.out, "cant open file " + shown(path) + "\n");
    EXPECT_EQ(result.status, 1);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    expect_untouched(path, before);
}

#ifdef _WIN32
TEST_F(Cli, FixesAnImageWhosePathIsLongerThanMaxPath) {
    // Collections in deep folders reach past 260 characters, where Windows refuses a path as it
    // is given unless the program opens its \\?\ form. The test makes the folders in that form.
    fs::path deep = folder_;
    while (deep.native().size() < 300) {
        deep /= std::wstring(40, L'd');
    }
    const fs::path path = deep / "game.gba";
    const fs::path long_form = LR"(\\?\)" + path.native();
    fs::create_directories(LR"(\\?\)" + deep.native());
    const Bytes before = rom(1000, 600);
    std::ofstream(long_form, std::ios::binary)
        .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));

    const ToolRun result = run({path});

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\nOpened ROM size = 1600, 0MBIT\n...\n" +
                              "Removed 600 FFs from ROM\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read(long_form), cleared(before, 600));
}

TEST_F(Cli, RefusesDevicesWithoutOpeningThem) {
    // Opening a device acts on it; a named pipe's server sees a client connect.
    const std::wstring pipe = LR"(\\.\pipe\quorvel-test-)" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                     1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    OVERLAPPED connect{};
    connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool waiting_for_a_client =
        ConnectNamedPipe(server, &connect) == 0 && GetLastError() == ERROR_IO_PENDING;
    ASSERT_TRUE(waiting_for_a_client);

    for (const fs::path& path :
         {fs::path(pipe), fs::path("COM1"), fs::path("CON"), fs::path("NUL"), fs::path("nul.gba"),
          fs::path(R"(\\.\C:)"), fs::path(R"(\\.\PhysicalDrive0)"), fs::path(R"(\\?\GLOBALROOT\Device\Null)"),
          fs::path(R"(Z:\dev\zero)")}) {
        const ToolRun result = run({path});
        EXPECT_EQ(result.out, "cant open file " + shown(path) + "\n");
        EXPECT_EQ(result.status, 1) << shown(path) << "\n" << result.err;
    }
    const bool no_client = WaitForSingleObject(connect.hEvent, 0) == WAIT_TIMEOUT;
    EXPECT_TRUE(no_client) << "a client connected to the pipe";
    CloseHandle(connect.hEvent);
    CloseHandle(server);
}
#endif

#ifndef _WIN32
TEST_F(Cli, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
    const fs::path fifo = folder_ / "pipe.gba";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link_to_fifo = folder_ / "link-to-pipe.gba";
    fs::create_symlink(fifo, link_to_fifo);
    const fs::path socket_path = folder_ / "socket.gba";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof(address.sun_path)) << "the socket's path is too long";
    socket_path.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
#ifdef __linux__
    // Opening a device can act on it (a tape rewinds); a FIFO's opens are the ones a test can watch.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
#endif

    for (const fs::path& path :
         {fifo, link_to_fifo, socket_path, fs::path("/dev/null"), fs::path("/dev/zero")}) {
        const ToolRun result = run({path});
        EXPECT_EQ(result.out, "cant open file " + shown(path) + "\n");
        EXPECT_EQ(result.status, 1);
    }
    close(listener);
#ifdef __linux__
    std::array<char, 4096> events{};
    EXPECT_EQ(::read(watch, events.data(), events.size()), -1) << "the FIFO was opened";
    close(watch);
#endif
}

TEST_F(Cli, FollowsASymbolicLinkToTheImage) {
    const fs::path target = write("real.gba", rom(30, 2));
    const fs::path link = folder_ / "link.gba";
    fs::create_symlink(target, link);

    const ToolRun result = run({link});

    EXPECT_EQ(result.out, "Opened " + shown(link) +
                              " for fixing...\nOpened ROM size = 32, 0MBIT\n.\nRemoved 2 FFs from ROM\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read(target), cleared(rom(30, 2), 2));
    EXPECT_TRUE(fs::is_symlink(link));
}

#ifdef __linux__
TEST_F(Cli, AFileThatCantBeReadOrDoesNotHoldItsSizeIsCantReadAndNothingIsWritten) {
    // Files of the system's that say their size is 0: reading the tool's own memory at offset 0
    // fails, and its OOM score adjustment holds bytes all the same.
    for (const char* path : {"/proc/self/mem", "/proc/self/oom_score_adj"}) {
        const ToolRun result = run({path});
        EXPECT_EQ(result.out,
                  "Opened " + std::string(path) + " for fixing...\ncant read file " + path + "\n");
        EXPECT_EQ(result.status, 1) << path;
    }
}
#endif

TEST_F(Cli, AFailedWriteIsReportedInsteadOfSuccess) {
    const Bytes before = rom(64 * 1024 - 10, 10);
    const fs::path path = write("rom.gba", before);

    ChildLimits small_files;
    small_files.max_file_size = 4096;
    const ToolRun result = run({path}, small_files);

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" +
                              "Opened ROM size = 65536, 0MBIT\n.\ncant write file " + shown(path) + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fs::file_size(path), before.size());
}

#ifdef __linux__
// Why this test can't mount file systems, or nothing when it can: in a mount namespace of its
// own, so that whatever happens, nothing stays mounted after it.
std::string cannot_mount() {
    if (!quorvel::testing::running_as_root()) {
        return "mounting file systems needs root";
    }
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "no mount namespace to be had here: " + std::generic_category().message(errno);
    }
    return {};
}

// Runs a system program with its output thrown away; true when it ended with status 0.
bool run_quietly(std::vector<std::string> words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Unmounts, in this order, whatever happens to the test.
struct Unmount {
    std::vector<fs::path> mounts;
    explicit Unmount(std::vector<fs::path> at) : mounts(std::move(at)) {}
    Unmount(const Unmount&) = delete;
    Unmount& operator=(const Unmount&) = delete;
    ~Unmount() {
        for (const fs::path& at : mounts) {
            umount2(at.c_str(), MNT_DETACH);
        }
    }
};

// Mounts at DISK an ext4, made with these options, on a loop device whose backing file (sparse,
// of DISK_MIB, SMALL/disk.img) lies on a tmpfs of SMALL_MIB mounted at SMALL; both are unmounted,
// the disk first, when UNMOUNT goes. Why it can't, or nothing.
std::string mount_loop_disk(const fs::path& small, std::size_t small_mib, const fs::path& disk,
                            std::size_t disk_mib, std::vector<std::string> mkfs_options, Unmount& unmount) {
    if (std::string why = cannot_mount(); !why.empty()) {
        return why;
    }
    fs::create_directory(small);
    fs::create_directory(disk);
    const std::string size = "size=" + std::to_string(small_mib) + "m";
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        return "no tmpfs to be had here: " + std::generic_category().message(errno);
    }
    unmount.mounts.push_back(small);
    const fs::path backing = small / "disk.img";
    std::ofstream(backing).close();
    fs::resize_file(backing, disk_mib * mib);
    std::vector<std::string> mkfs = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"};
    mkfs.insert(mkfs.end(), mkfs_options.begin(), mkfs_options.end());
    mkfs.push_back(backing.string());
    if (!run_quietly(mkfs)) {
        return "mkfs.ext4 (e2fsprogs) is not here";
    }
    if (!run_quietly({"mount", "-o", "loop", backing.string(), disk.string()})) {
        return "no loop device to be had here";
    }
    unmount.mounts.insert(unmount.mounts.begin(), disk);
    return {};
}

TEST_F(Cli, FixesASparseImageOnAFullFileSystemWithoutFillingItsHoles) {
    // Only the cleared run is written back: a 4 MiB image that is mostly a hole is fixed on a
    // file system with 1 MiB of room, and takes no more of it afterwards.
    if (const std::string why = cannot_mount(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const fs::path small = folder_ / "small";
    fs::create_directory(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0)
        << std::generic_category().message(errno);
    const Unmount unmount({small});

    const fs::path path = small / "sparse.gba";
    const Bytes head = rom(4096, 0);
    const Bytes tail(600, 0xFF);
    const off_t size = 4 * static_cast<off_t>(mib);
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(pwrite(descriptor, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(descriptor, tail.data(), tail.size(), size - 600), 600);
    ASSERT_EQ(close(descriptor), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_LT(before.st_blocks * 512, 1024 * 1024) << "the image is not sparse here";

    const ToolRun result = run({path});

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" +
                              "Opened ROM size = 4194304, 32MBIT\n...\nRemoved 600 FFs from ROM\n");
    EXPECT_EQ(result.status, 0);
    Bytes expected(static_cast<std::size_t>(size), 0x00);
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(read(path), expected);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "the disk usage grew";
}

TEST_F(Cli, SaysCantWriteWhenTheSystemCannotStoreTheFix) {
    // A disk that takes the write into the system's cache and fails to store it: ext4 on a loop
    // device whose backing file, sparse, lies on a tmpfs that is full by then. The fix is done
    // only once the run is stored, so "Removed" must not be printed.
    const fs::path small = folder_ / "small";
    const fs::path disk = folder_ / "disk";
    Unmount unmount({});
    if (const std::string why = mount_loop_disk(small, 8, disk, 64, {"-O", "^has_journal"}, unmount);
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The backing store is filled first, and then the image is written: it is in the cache only.
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::vector<char> block(1 << 16, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    const Bytes before = rom(mib - 600, 600);
    const fs::path path = disk / "game.gba";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));

    const ToolRun result = run({path});

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" +
                              "Opened ROM size = 1048576, 8MBIT\n" + "...\ncant write file " + shown(path) +
                              "\n");
    EXPECT_EQ(result.status, 1);
}

// The bytes read so far from the disk that holds this path, as the disk itself counts them.
std::uint64_t bytes_read_from_disk_of(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return 0;
    }
    std::ifstream counts("/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                         std::to_string(minor(status.st_dev)) + "/stat");
    std::uint64_t reads = 0;
    std::uint64_t merged = 0;
    std::uint64_t sectors = 0;
    counts >> reads >> merged >> sectors;
    return sectors * 512;
}

TEST_F(Cli, ReadsOnlyTheEndOfTheImageFromTheDisk) {
    // A disk that counts what is read from it: ext4 on a loop device, mounted again once the
    // images are on it, so that none of their bytes is in the system's cache. Of each image only
    // the trailing run and at most the 1 MiB before it may be read, whatever its size.
    const fs::path small = folder_ / "small";
    const fs::path disk = folder_ / "disk";
    Unmount unmount({});
    if (const std::string why = mount_loop_disk(small, 96, disk, 88, {}, unmount); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const fs::path backing = small / "disk.img";
    struct Image {
        const char* name;
        std::size_t body;
        std::size_t run;
        std::string lines;
    };
    const Image images[] = {
        {"fixed.gba", limit, 0, "Opened ROM size = 16777216, 128MBIT\n\nNothing changed, file is ok\n"},
        {"short run.gba", limit - 600, 600,
         "Opened ROM size = 16777216, 128MBIT\n...\nRemoved 600 FFs from ROM\n"},
        {"long run.gba", 5 * mib + 3, 11 * mib - 3,
         "Opened ROM size = 16777216, 128MBIT\n" + dots(std::size_t{11} * 4096) +
             "Removed 11534333 FFs from ROM\n"},
    };
    for (const Image& image : images) {
        std::ofstream(disk / image.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(rom(image.body, image.run).data()),
                   static_cast<std::streamsize>(image.body + image.run));
    }
    ASSERT_EQ(umount(disk.c_str()), 0);
    unmount.mounts.erase(unmount.mounts.begin());
    ASSERT_TRUE(run_quietly({"mount", "-o", "loop", backing.string(), disk.string()}));
    unmount.mounts.insert(unmount.mounts.begin(), disk);

    for (const Image& image : images) {
        const fs::path path = disk / image.name;
        const std::uint64_t before = bytes_read_from_disk_of(path);
        const ToolRun result = run({path});
        const std::uint64_t read_now = bytes_read_from_disk_of(path) - before;

        EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\n" + image.lines);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read(path), cleared(rom(image.body, image.run), image.run)) << image.name;
        EXPECT_LE(read_now, image.run + mib) << image.name << ": " << read_now << " bytes read from the disk";
    }
}

TEST_F(Cli, AFileChangedWhileItIsReadIsCantReadAndNothingIsWritten) {
    // Another program cuts the image short, makes it longer, writes it, or renames another file
    // over it (as editors and sync tools save) once the tool has read the first piece of it: the
    // system says the file was read, and the tool's next read of it (for the byte past its end) is
    // held up by strace until well after the change. A 16 MiB run takes twenty reads, so the other
    // nineteen come after the change. A hard link keeps the file the tool opened: renamed over,
    // it is as it was.
    if (quorvel::testing::runs_emulated()) {
        GTEST_SKIP() << "strace would see the emulator's own reads too";
    }
    if (!run_quietly({"strace", "-V"})) {
        GTEST_SKIP() << "strace is not here";
    }
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> make;
        Bytes after;  // at the image's path
        bool renamed_over = false;
    };
    const auto rename_over = [](const Bytes& bytes) {
        return [bytes](const fs::path& path) {
            const fs::path saved = path.parent_path() / "saved.tmp";
            std::ofstream(saved, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // A copy with its time of change kept, as a sync tool makes it: only its identity differs.
            fs::last_write_time(saved, fs::last_write_time(path));
            fs::rename(saved, path);
        };
    };
    const Bytes other_bytes = rom(limit - 600, 600);
    const Bytes shorter = rom(1000, 600);
    const Change changes[] = {
        {"cut short", [](const fs::path& path) { fs::resize_file(path, limit - 4); }, Bytes(limit - 4, 0xFF)},
        {"grown",
         [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "TAIL"; },
         [] {
             Bytes grown(limit, 0xFF);
             for (const char letter : std::string_view("TAIL")) {
                 grown.push_back(static_cast<unsigned char>(letter));
             }
             return grown;
         }()},
        {"written, its size the same",
         [](const fs::path& path) {
             std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).put(static_cast<char>(0xFF));
         },
         Bytes(limit, 0xFF)},
        {"a copy renamed over it", rename_over(Bytes(limit, 0xFF)), Bytes(limit, 0xFF), true},
        {"other bytes of its size renamed over it", rename_over(other_bytes), other_bytes, true},
        {"a shorter file renamed over it", rename_over(shorter), shorter, true},
    };
    // The change must be done before the held-up read returns; on a machine so busy that it took
    // longer (a cut waits for the disk to take the file's pages), the case is tried again.
    constexpr auto change_in_time = std::chrono::milliseconds(1500);
    for (const Change& change : changes) {
        for (int attempt = 1;; ++attempt) {
            const fs::path path = write("all FF.gba", Bytes(limit, 0xFF));
            const fs::path opened = folder_ / "opened";
            fs::remove(opened);
            fs::create_hard_link(path, opened);
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
            // A build with the leak checker can't run it under strace, which holds the ptrace.
            ChildLimits held_up;
            held_up.started_by = {"strace", "-qq",
                                  "-o",     "/dev/null",
                                  "-E",     "ASAN_OPTIONS=detect_leaks=0",
                                  "-P",     path.string(),
                                  "-e",     "trace=pread64",
                                  "-e",     "inject=pread64:delay_exit=2000000:when=2"};
            std::chrono::steady_clock::duration change_took{};
            std::thread changer([&] {
                std::array<char, 4096> event{};
                if (::read(watch, event.data(), event.size()) > 0) {
                    const auto first_read = std::chrono::steady_clock::now();
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    change.make(path);
                    change_took = std::chrono::steady_clock::now() - first_read;
                }
            });
            const ToolRun result = run({path}, held_up);
            close(watch);
            changer.join();
            if (change_took > change_in_time && attempt < 3) {
                continue;
            }

            EXPECT_EQ(result.out,
                      "Opened " + shown(path) + " for fixing...\ncant read file " + shown(path) + "\n")
                << change.name;
            EXPECT_EQ(result.status, 1) << change.name;
            EXPECT_TRUE(read(path) == change.after) << change.name << ": the file is " << fs::file_size(path)
                                                    << " bytes, and not as the change left it";
            if (change.renamed_over) {
                expect_untouched(opened, Bytes(limit, 0xFF));
            }
            break;
        }
    }
}

TEST_F(Cli, OpensTheFileItCheckedWhateverTheNameComesToMean) {
    // Another program swaps a FIFO and the image, again and again, while the tool runs on the
    // image's name: the FIFO is refused, never opened.
    const fs::path path = write("game.gba", rom(100, 10));
    const fs::path fifo = folder_ / "other";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) {
            (void)renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
        }
    });

    // Read after each run: the system merges the same event into one until it is read.
    const auto opens_since_last_time = [watch] {
        int opens = 0;
        std::array<char, 4096> events{};
        for (ssize_t got = 0; (got = ::read(watch, events.data(), events.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    };
    int opens = 0;
    for (int run_number = 0; run_number < 300; ++run_number) {
        const ToolRun result = run({path});
        EXPECT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status;
        opens += opens_since_last_time();
    }

    done = true;
    swapper.join();
    close(watch);
    EXPECT_EQ(opens, 0) << "the FIFO was opened in " << opens << " of 300 runs";
}

// Where a case runs the program. As built, it looks the name up with O_PATH and opens that very
// file again through /proc/self/fd; where /proc does not show its descriptors (not mounted, as in
// a chroot or a bare container), it opens the name again and compares, as the program built where
// open has no O_PATH (macOS, the BSDs) does after stat.
enum class Where {
    as_built,
    // In a mount namespace of its own, an empty tmpfs over the program's /proc/PID/fd. All of
    // /proc can't be taken away: the sanitizers read their options and threads there.
    without_proc,
    // The same tmpfs holding, for each descriptor, a link to another image: a /proc that is not
    // the system's leads elsewhere.
    proc_elsewhere,
    without_o_path,
};

// What the path given names.
enum class Named { image, link_to_image, fifo };

// What takes the image's name (the two swapped with RENAME_EXCHANGE) while the program is stopped
// after the call its case names, once it has looked the name up.
enum class Swap { nothing, fifo, other_image, device };

struct PlatformCase {
    const char* name;
    Where where = Where::as_built;
    Named named = Named::image;
    // strace's -e inject= for the calls on the path (-P): the fault, or the stop before a swap;
    // empty: the program runs without strace.
    const char* inject = "";
    Swap swap = Swap::nothing;
    std::string lines;  // PATH for the path given
    int status = 1;
    // The image's run cleared; otherwise the image is untouched. The other image always is.
    bool cleared = false;
    // Whether the FIFO may be opened (by name, and refused); otherwise it is never opened.
    bool fifo_opened = false;

    friend void PrintTo(const PlatformCase& c, std::ostream* out) { *out << c.name; }
};

// The image of each case, 1000 bytes and a run of 600, and what each outcome prints of it.
const std::string fixed_lines =
    "Opened PATH for fixing...\nOpened ROM size = 1600, 0MBIT\n...\nRemoved 600 FFs from ROM\n";
const std::string cant_open_lines = "cant open file PATH\n";
const std::string cant_read_lines = "Opened PATH for fixing...\ncant read file PATH\n";
const std::string cant_write_lines =
    "Opened PATH for fixing...\nOpened ROM size = 1600, 0MBIT\n...\ncant write file PATH\n";

// Why the case can't run here, or nothing.
std::string cannot_run(const PlatformCase& c) {
    if (*c.inject != '\0') {
        if (quorvel::testing::runs_emulated()) {
            return "strace would see the emulator's own calls too";
        }
        if (!run_quietly({"strace", "-V"})) {
            return "strace is not here";
        }
    }
    if (c.where == Where::without_proc || c.where == Where::proc_elsewhere) {
        if (!quorvel::testing::running_as_root()) {
            return "a mount namespace of its own needs root";
        }
        if (!run_quietly({"unshare", "--mount", "true"})) {
            return "no mount namespace to be had here";
        }
    }
    if (c.where == Where::without_o_path && quorvel::testing::built_program_without_o_path().empty()) {
        return "the program without O_PATH is built on Linux only";
    }
    if (c.swap == Swap::device && !quorvel::testing::running_as_root()) {
        return "making a device needs root";
    }
    return {};
}

// What starts the program for a case: strace outside the mount namespace, where /proc shows it the
// program's descriptors, and unshare inside it.
std::vector<std::string> started_by(const PlatformCase& c, const fs::path& path, const fs::path& other,
                                    const fs::path& strace_log) {
    std::vector<std::string> words;
    if (*c.inject != '\0') {
        // A build with the leak checker can't run it under strace, which holds the ptrace.
        words = {"strace",
                 "-f",
                 "-qq",
                 "-o",
                 strace_log.string(),
                 "-E",
                 "ASAN_OPTIONS=detect_leaks=0",
                 "-P",
                 path.string(),
                 "-e",
                 std::string("inject=") + c.inject};
    }
    // sh's process becomes the program's (exec), so /proc/$$/fd is where it finds its descriptors.
    if (c.where == Where::without_proc) {
        words.insert(words.end(), {"unshare", "--mount", "sh", "-c",
                                   R"(mount -t tmpfs none /proc/$$/fd && exec "$@")", "sh"});
    } else if (c.where == Where::proc_elsewhere) {
        words.insert(
            words.end(),
            {"unshare", "--mount", "sh", "-c",
             R"(mount -t tmpfs none /proc/$$/fd && for fd in 3 4 5 6 7 8 9; do ln -s "$0" /proc/$$/fd/$fd; done && exec "$@")",
             other.string()});
    }
    return words;
}

// The program's id once strace has it stopped, as strace's log (-f: each line after the id of its
// process) says; none until then.
std::optional<pid_t> stopped_program(const fs::path& strace_log) {
    std::ifstream log(strace_log);
    for (std::string line; std::getline(log, line);) {
        if (line.ends_with(" --- stopped by SIGSTOP ---")) {
            return std::stoi(line);
        }
    }
    return std::nullopt;
}

std::string with_path(std::string lines, const fs::path& path) {
    for (std::size_t at = 0; (at = lines.find("PATH", at)) != std::string::npos;) {
        lines.replace(at, 4, shown(path));
        at += shown(path).size();
    }
    return lines;
}

class CliPlatform : public Cli, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(CliPlatform, GivesTheLinesStatusAndBytesItShould) {
    const PlatformCase& c = GetParam();
    if (const std::string why = cannot_run(c); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Bytes image = rom(1000, 600);
    const Bytes other = rom(3000, 300);
    const fs::path image_path = write("game.gba", image);
    const fs::path other_path = write("other.gba", other);
    const fs::path fifo = folder_ / "pipe.gba";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    const fs::path device = folder_ / "null.dev";
    if (c.swap == Swap::device) {
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0)
            << std::generic_category().message(errno);
    }
    const fs::path link = folder_ / "link.gba";
    fs::create_symlink(image_path, link);
    const fs::path path = c.named == Named::image           ? image_path
                          : c.named == Named::link_to_image ? link
                                                            : fifo;
    const fs::path swapped_in = c.swap == Swap::fifo          ? fifo
                                : c.swap == Swap::other_image ? other_path
                                : c.swap == Swap::device      ? device
                                                              : fs::path();

    // Where strace tells of the stop before a swap.
    const fs::path strace_log = c.swap == Swap::nothing ? fs::path("/dev/null") : folder_ / "strace.log";
    ChildLimits limits;
    limits.started_by = started_by(c, path, other_path, strace_log);
    if (c.where == Where::without_o_path) {
        limits.program = quorvel::testing::built_program_without_o_path();
    }
    std::atomic<bool> run_over{false};
    bool swapped = false;
    std::thread swapper;
    if (c.swap != Swap::nothing) {
        // Continued only once stopped: a SIGCONT sent before the stop would be lost.
        swapper = std::thread([&] {
            while (!run_over) {
                if (const std::optional<pid_t> pid = stopped_program(strace_log)) {
                    swapped =
                        renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, swapped_in.c_str(), RENAME_EXCHANGE) == 0;
                    kill(*pid, SIGCONT);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    const ToolRun result = run({path}, limits);
    run_over = true;
    if (swapper.joinable()) {
        swapper.join();
        EXPECT_TRUE(swapped) << "the program did not stop where the swap is made";
    }

    EXPECT_EQ(result.out, with_path(c.lines, path));
    EXPECT_EQ(result.status, c.status);
    // Swapped, each file is at the other's name.
    const fs::path image_now = c.swap == Swap::nothing ? image_path : swapped_in;
    if (c.cleared) {
        EXPECT_EQ(read(image_now), cleared(image, 600));
    } else {
        expect_untouched(image_now, image);
    }
    expect_untouched(c.swap == Swap::other_image ? image_path : other_path, other);
    std::array<char, 4096> events{};
    if (!c.fifo_opened) {
        EXPECT_EQ(::read(watch, events.data(), events.size()), -1) << "the FIFO was opened";
    }
    close(watch);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliPlatform,
    ::testing::Values(
        // A call interrupted by a signal before it did anything is made again.
        PlatformCase{.name = "ReadInterrupted",
                     .inject = "pread64:error=EINTR:when=1",
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        PlatformCase{.name = "WriteInterrupted",
                     .inject = "pwrite64:error=EINTR:when=1",
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        PlatformCase{.name = "StoreInterrupted",
                     .inject = "fdatasync:error=EINTR:when=1",
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        // The read for the byte past the end fails: not taken for the file's end.
        PlatformCase{
            .name = "ReadPastTheEndFails", .inject = "pread64:error=EIO:when=2", .lines = cant_read_lines},
        // The zeros are in the system's cache, not stored: not "Removed".
        PlatformCase{.name = "StoreFails",
                     .inject = "fdatasync:error=EIO:when=1",
                     .lines = cant_write_lines,
                     .cleared = true},
        // The image's closes: the lookup's, then the one after the clearing write, where a network
        // file system reports what it could not write.
        PlatformCase{.name = "CloseFails",
                     .inject = "close:error=EIO:when=2",
                     .lines = cant_write_lines,
                     .cleared = true},
        // Its looks: the lookup's, the file reopened, then for each state the open file and the path.
        PlatformCase{.name = "LookAtTheReopenedFileFails",
                     .inject = "newfstatat:error=EIO:when=2",
                     .lines = cant_open_lines},
        PlatformCase{.name = "LookAtTheOpenFileFails",
                     .inject = "newfstatat:error=EIO:when=3",
                     .lines = cant_read_lines},
        PlatformCase{.name = "LookAtThePathBeforeClearingFails",
                     .inject = "newfstatat:error=EIO:when=6",
                     .lines = cant_read_lines},
        // Opened by name: the look at the name, then at the file opened; its flags asked, then set.
        PlatformCase{.name = "WithoutOPathLookAtTheOpenedFileFails",
                     .where = Where::without_o_path,
                     .inject = "newfstatat:error=EIO:when=2",
                     .lines = cant_open_lines},
        PlatformCase{.name = "WithoutOPathFlagsCantBeRead",
                     .where = Where::without_o_path,
                     .inject = "fcntl:error=EIO:when=1",
                     .lines = cant_open_lines},
        PlatformCase{.name = "WithoutOPathFlagsCantBeSet",
                     .where = Where::without_o_path,
                     .inject = "fcntl:error=EIO:when=2",
                     .lines = cant_open_lines},

        // By name, the image is fixed, a link followed, and a FIFO refused without being opened.
        PlatformCase{.name = "WithoutProcFixesTheImage",
                     .where = Where::without_proc,
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        PlatformCase{.name = "WithoutOPathFixesTheImage",
                     .where = Where::without_o_path,
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        PlatformCase{.name = "WithoutOPathFollowsALink",
                     .where = Where::without_o_path,
                     .named = Named::link_to_image,
                     .lines = fixed_lines,
                     .status = 0,
                     .cleared = true},
        PlatformCase{.name = "WithoutOPathRefusesAFifo",
                     .where = Where::without_o_path,
                     .named = Named::fifo,
                     .lines = cant_open_lines},
        // What /proc leads to is not the file looked up: refused, neither written.
        PlatformCase{.name = "ProcLeadingElsewhereIsRefused",
                     .where = Where::proc_elsewhere,
                     .lines = cant_open_lines},

        // Swapped in after the lookup: as built, the file looked up is opened, and found no longer
        // at the path; by name, what was swapped in is opened and refused.
        PlatformCase{.name = "FifoSwappedIn",
                     .inject = "openat:signal=SIGSTOP:when=1",
                     .swap = Swap::fifo,
                     .lines = cant_read_lines},
        PlatformCase{.name = "WithoutProcFifoSwappedIn",
                     .where = Where::without_proc,
                     .inject = "openat:signal=SIGSTOP:when=1",
                     .swap = Swap::fifo,
                     .lines = cant_open_lines,
                     .fifo_opened = true},
        PlatformCase{.name = "WithoutProcImageSwappedIn",
                     .where = Where::without_proc,
                     .inject = "openat:signal=SIGSTOP:when=1",
                     .swap = Swap::other_image,
                     .lines = cant_open_lines},
        PlatformCase{.name = "WithoutOPathFifoSwappedIn",
                     .where = Where::without_o_path,
                     .inject = "newfstatat:signal=SIGSTOP:when=1",
                     .swap = Swap::fifo,
                     .lines = cant_open_lines,
                     .fifo_opened = true},
        PlatformCase{.name = "WithoutOPathImageSwappedIn",
                     .where = Where::without_o_path,
                     .inject = "newfstatat:signal=SIGSTOP:when=1",
                     .swap = Swap::other_image,
                     .lines = cant_open_lines},
        PlatformCase{.name = "WithoutOPathDeviceSwappedIn",
                     .where = Where::without_o_path,
                     .inject = "newfstatat:signal=SIGSTOP:when=1",
                     .swap = Swap::device,
                     .lines = cant_open_lines}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) { return std::string(info.param.name); });
#endif

TEST_F(Cli, FixesA16MiBRunInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(QUORVEL_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    // Less address space than the image's size: the image is never held whole, only the largest
    // read (4 MiB) and the program.
    if (!quorvel::testing::address_space_limit_holds(12 * mib)) {
        GTEST_SKIP() << "an address-space limit is accepted here but not enforced (as under qemu-user)";
    }
    const fs::path path = write("all FF.gba", Bytes(limit, 0xFF));

    ChildLimits little_memory;
    little_memory.max_address_space = 12 * mib;
    const ToolRun result = run({path}, little_memory);

    EXPECT_EQ(result.out, "Opened " + shown(path) + " for fixing...\nOpened ROM size = 16777216, 128MBIT\n" +
                              dots(65536) + "Removed 16777216 FFs from ROM\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read(path), Bytes(limit, 0x00));
}
#endif

}  // namespace
