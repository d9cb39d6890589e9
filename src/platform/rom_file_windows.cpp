#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>

#include "rom_file.hpp"

namespace quorvel {

namespace {

// Windows opens devices by names that look like files' (CON, NUL, COM1, and on older Windows
// nul.gba; \\.\C:, \\.\PhysicalDrive0, \\.\pipe\NAME), and opening one acts on it: the path
// alone must say that it names no device. GetFullPathNameW turns the reserved names into \\.\NAME.
// Returns the full path to open, in its \\?\ form when it is longer than MAX_PATH so that it opens
// whatever the system's long path setting; empty when the path is in the device namespace.
std::wstring path_to_open(const wchar_t* path) {
    const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path, size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return {};
    }
    full.resize(length);
    const std::wstring_view view = full;
    if (view.starts_with(LR"(\\.\)") || view.starts_with(LR"(\??\)")) {
        return {};
    }
    if (view.starts_with(LR"(\\?\)")) {
        // A file's \\?\ path goes on with a drive or UNC\; any other is a device's.
        const std::wstring_view rest = view.substr(4);
        const bool drive =
            rest.size() >= 3 && std::iswalpha(rest[0]) != 0 && rest[1] == L':' && rest[2] == L'\\';
        return drive || rest.starts_with(LR"(UNC\)") ? full : std::wstring{};
    }
    if (full.size() < MAX_PATH) {
        return full;
    }
    return view.starts_with(LR"(\\)") ? LR"(\\?\UNC\)" + full.substr(2) : LR"(\\?\)" + full;
}

// Whether the file's attributes let it be opened as an image: ERROR_SUCCESS, or the error that
// says why not. A reparse point is a file only when it is a link to a file, or a file of a synced
// folder (OneDrive and the like) that the system fetches when it is opened.
DWORD refusal_by_attributes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) {
        return GetLastError();
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ERROR_DIRECTORY;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return ERROR_BAD_FILE_TYPE;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return GetLastError();
        }
        FindClose(search);
        const DWORD tag = found.dwReserved0;
        const bool cloud = (tag & ~static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_MASK)) == IO_REPARSE_TAG_CLOUD;
        if (tag != IO_REPARSE_TAG_SYMLINK && !cloud) {
            return ERROR_CANT_ACCESS_FILE;
        }
    }
    // Windows refuses to write a read-only file to anyone; said before trying, it says why.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_FILE_READ_ONLY;
    }
    return ERROR_SUCCESS;
}

FileIdentity identity(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
    return identity(one) == identity(other);
}

// A file on a disk, not a directory or a volume, from its open handle.
bool is_a_file(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// cmd's >> FILE gives the program the image itself as its standard output. A console, a pipe or
// no handle at all is not a file.
bool is_standard_output_or_error(const BY_HANDLE_FILE_INFORMATION& file) {
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(stream);
        BY_HANDLE_FILE_INFORMATION information{};
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE && is_a_file(handle, information) &&
            same_file(information, file)) {
            return true;
        }
    }
    return false;
}

constexpr DWORD share_with_readers_and_writers = FILE_SHARE_READ | FILE_SHARE_WRITE;

// ReadFile and WriteFile take a 32-bit count.
DWORD chunk_size(std::size_t left) {
    constexpr std::size_t largest = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(left < largest ? left : largest);
}

// A positioned read or write on a synchronous handle: the offset goes in an OVERLAPPED.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// A file looked at by its path, then through a handle that may only read its attributes, which
// acts on nothing.
struct LookedAt {
    std::wstring path;  // the full path to open
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION information{};
    // ERROR_SUCCESS, ERROR_FILE_READ_ONLY for a read-only file (looked at all the same), or why it
    // is not a file that can be looked at, with no handle.
    DWORD refusal = ERROR_SUCCESS;

    explicit LookedAt(const wchar_t* given) {
        if (*given == L'\0') {
            refusal = ERROR_FILE_NOT_FOUND;  // an empty name names nothing
            return;
        }
        path = path_to_open(given);
        if (path.empty()) {
            refusal = ERROR_BAD_FILE_TYPE;
            return;
        }
        refusal = refusal_by_attributes(path);
        if (refusal != ERROR_SUCCESS && refusal != ERROR_FILE_READ_ONLY) {
            return;
        }
        handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            refusal = GetLastError();
        } else if (!is_a_file(handle, information)) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
            refusal = ERROR_BAD_FILE_TYPE;
        }
    }
    LookedAt(const LookedAt&) = delete;
    LookedAt& operator=(const LookedAt&) = delete;
    ~LookedAt() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

}  // namespace

std::optional<FileIdentity> identity_of(const wchar_t* path) noexcept {
    const LookedAt found(path);
    if (found.handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return identity(found.information);
}

// Looked at first, then that very file is opened again for reading and writing.
OpenResult RomFile::open() noexcept {
    const LookedAt found(path_);
    if (found.handle == INVALID_HANDLE_VALUE) {
        system_error_ = found.refusal;
        return OpenResult::failed;
    }
    const std::wstring& path = found.path;
    const BY_HANDLE_FILE_INFORMATION& information = found.information;
    // A read-only image is still checked against standard output: the line saying it can't be
    // opened would go into it.
    OpenResult result = OpenResult::failed;
    if (is_standard_output_or_error(information)) {
        result = OpenResult::is_own_output;
    } else if (found.refusal == ERROR_FILE_READ_ONLY) {
        system_error_ = found.refusal;
    } else {
        HANDLE handle =
            ReOpenFile(found.handle, GENERIC_READ | GENERIC_WRITE, share_with_readers_and_writers, 0);
        if (handle == INVALID_HANDLE_VALUE) {
            // Where ReOpenFile can't, by name again, refused if it has come to mean another file.
            handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_with_readers_and_writers,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            BY_HANDLE_FILE_INFORMATION opened{};
            if (handle != INVALID_HANDLE_VALUE &&
                (!is_a_file(handle, opened) || !same_file(opened, information))) {
                CloseHandle(handle);
                SetLastError(ERROR_BAD_FILE_TYPE);
                handle = INVALID_HANDLE_VALUE;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            system_error_ = GetLastError();
        } else {
            file_ = handle;
            is_open_ = true;
            result = OpenResult::opened;
        }
    }
    return result;
}

// Asked of the open file, not of the name looked up before it was opened; of the name, only which
// file it leads to now. On Windows' own disks another program can't rename a file over the open
// one, whose handle does not share deletion; a Samba share's server, and Linux programs beside
// Wine, can.
std::optional<FileState> RomFile::state() noexcept {
    LARGE_INTEGER size{};
    FILETIME written{};
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileSizeEx(file_, &size) == 0 || size.QuadPart < 0 ||
        GetFileTime(file_, nullptr, nullptr, &written) == 0 ||
        GetFileInformationByHandle(file_, &opened) == 0) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> named = identity_of(path_);
    return FileState{static_cast<std::uint64_t>(size.QuadPart),
                     (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime,
                     named && *named == identity(opened)};
}

std::ptrdiff_t RomFile::read_some_at(std::span<unsigned char> into, std::uint64_t offset) noexcept {
    OVERLAPPED at = at_offset(offset);
    DWORD got = 0;
    if (ReadFile(file_, into.data(), chunk_size(into.size()), &got, &at) == 0) {
        // A synchronous handle read at or past the end says so with this error, not with 0 bytes.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t RomFile::write_some_at(std::span<const unsigned char> from, std::uint64_t offset) noexcept {
    OVERLAPPED at = at_offset(offset);
    DWORD put = 0;
    if (WriteFile(file_, from.data(), chunk_size(from.size()), &put, &at) == 0) {
        system_error_ = GetLastError();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(put);
}

bool RomFile::store() noexcept {
    if (FlushFileBuffers(file_) == 0) {
        system_error_ = GetLastError();
        return false;
    }
    return true;
}

bool RomFile::close() noexcept {
    is_open_ = false;
    if (CloseHandle(file_) == 0) {
        system_error_ = GetLastError();
        return false;
    }
    return true;
}

}  // namespace quorvel
