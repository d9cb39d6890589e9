#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "rom_file.hpp"

namespace quorvel {

namespace {

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A shell's 1<> FILE or >> FILE gives the program the image itself as its standard output.
bool is_standard_output_or_error(const struct stat& file) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat status {};
        if (fstat(stream, &status) == 0 && same_file(status, file)) {
            return true;
        }
    }
    return false;
}

// Opens by name the regular file that was looked at. Should the name have come to mean something
// else since, O_NONBLOCK keeps a FIFO or a device from stalling the open, and the comparison
// refuses it; the flag is cleared again for the regular file, where it means nothing anyway.
int open_by_name(const char* path, const struct stat& looked_at) {
    const int descriptor = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat opened {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &opened) != 0 || !same_file(opened, looked_at) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The file a name leads to, found without being opened, since opening a device can act on it (a
// tape drive rewinds, a serial line waits for its carrier). On Linux the name is looked up once,
// with O_PATH, which opens nothing; elsewhere stat says what it names.
class FoundFile {
public:
    explicit FoundFile(const char* path) noexcept : path_(path) {
#ifdef O_PATH
        path_descriptor_ = ::open(path, O_PATH | O_CLOEXEC);
        found_ = path_descriptor_ >= 0 && fstat(path_descriptor_, &status_) == 0;
#else
        found_ = ::stat(path, &status_) == 0;
#endif
        error_ = !found_ ? errno : S_ISDIR(status_.st_mode) ? EISDIR : EINVAL;
    }
    FoundFile(const FoundFile&) = delete;
    FoundFile& operator=(const FoundFile&) = delete;
    ~FoundFile() {
        if (path_descriptor_ >= 0) {
            ::close(path_descriptor_);
        }
    }

    [[nodiscard]] bool is_regular_file() const noexcept { return found_ && S_ISREG(status_.st_mode); }
    [[nodiscard]] const struct stat& status() const noexcept { return status_; }
    // Why it is not a regular file: the lookup's error, or EISDIR or EINVAL.
    [[nodiscard]] int error() const noexcept { return error_; }

    // Opens that very file for reading and writing: through /proc/self/fd when it was found with
    // O_PATH, whatever the name means by then; without /proc, by name again.
    [[nodiscard]] int open_for_writing() const noexcept {
        if (path_descriptor_ >= 0) {
            std::array<char, 32> reopen{};
            (void)std::snprintf(reopen.data(), reopen.size(), "/proc/self/fd/%d", path_descriptor_);
            const int descriptor = ::open(reopen.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (descriptor >= 0 || errno != ENOENT) {
                struct stat opened {};
                if (descriptor >= 0 && (fstat(descriptor, &opened) != 0 || !same_file(opened, status_))) {
                    ::close(descriptor);
                    return -1;
                }
                return descriptor;
            }
        }
        return open_by_name(path_, status_);
    }

private:
    const char* path_;
    int path_descriptor_ = -1;
    bool found_ = false;
    int error_ = 0;
    struct stat status_ {};
};

// The file's data, and of its metadata only what reading the data back needs (not its times),
// where the system tells them apart.
int store_data(int descriptor) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    return ::fdatasync(descriptor);
#else
    return ::fsync(descriptor);
#endif
}

}  // namespace

OpenResult RomFile::open() noexcept {
    const FoundFile found(path_);
    if (!found.is_regular_file()) {
        system_error_ = static_cast<std::uint32_t>(found.error());
        return OpenResult::failed;
    }
    // Before the open: were the open refused, its line would go into the image too.
    if (is_standard_output_or_error(found.status())) {
        return OpenResult::is_own_output;
    }
    const int descriptor = found.open_for_writing();
    if (descriptor < 0) {
        system_error_ = static_cast<std::uint32_t>(errno);
        return OpenResult::failed;
    }
    file_ = descriptor;
    is_open_ = true;
    return OpenResult::opened;
}

// Asked of the open file, not of the name looked up before it was opened; of the name, only
// which file it leads to now.
std::optional<FileState> RomFile::state() noexcept {
    struct stat status {};
    if (fstat(file_, &status) != 0 || status.st_size < 0) {
        return std::nullopt;
    }
    struct stat named {};
    const bool at_path = ::stat(path_, &named) == 0 && same_file(named, status);
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    constexpr std::uint64_t nanoseconds_per_second = 1000000000;
    return FileState{static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::uint64_t>(modified.tv_sec) * nanoseconds_per_second +
                         static_cast<std::uint64_t>(modified.tv_nsec),
                     at_path};
}

std::ptrdiff_t RomFile::read_some_at(std::span<unsigned char> into, std::uint64_t offset) noexcept {
    ssize_t got = 0;
    do {
        got = ::pread(file_, into.data(), into.size(), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t RomFile::write_some_at(std::span<const unsigned char> from, std::uint64_t offset) noexcept {
    ssize_t put = 0;
    do {
        put = ::pwrite(file_, from.data(), from.size(), static_cast<off_t>(offset));
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
        system_error_ = static_cast<std::uint32_t>(errno);
    }
    return put;
}

bool RomFile::store() noexcept {
    int result = -1;
#ifdef F_FULLFSYNC
    // macOS: fsync leaves the data in the drive's own cache, F_FULLFSYNC has the drive store it.
    // A file system that can't do that says so, and then fsync is what there is.
    result = fcntl(file_, F_FULLFSYNC);
    const bool left_to_fsync = result != 0 && (errno == ENOTSUP || errno == EINVAL || errno == ENOTTY);
#else
    const bool left_to_fsync = true;
#endif
    while (left_to_fsync && (result = store_data(file_)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        system_error_ = static_cast<std::uint32_t>(errno);
    }
    return result == 0;
}

bool RomFile::close() noexcept {
    is_open_ = false;
    if (::close(file_) != 0) {
        system_error_ = static_cast<std::uint32_t>(errno);
        return false;
    }
    return true;
}

}  // namespace quorvel
