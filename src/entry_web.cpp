// The web page's side of a fix: the file a person picked or dropped, read and written by the
// page's own script (web/run-host.mjs), and the page's output. Each step waits for the script,
// so the run keeps the command line's order of lines.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rom_fix.hpp"

namespace {

// 1 when the file may be read and written, 0 when not.
EM_ASYNC_JS(int, page_open, (), { return await Module.page.open(); });
// The file's size, negative when it can't be had. A double holds any size a file can have.
EM_JS(double, page_size, (), { return Module.page.size(); });
// The number of bytes read at the offset into the buffer, negative when reading failed. The
// memory is looked up once the bytes have come: it is the program's whole while it waits.
EM_ASYNC_JS(int, page_read_at, (unsigned char* buffer, int length, double offset), {
    const bytes = await Module.page.readAt(length, offset);
    if (!bytes) return -1;
    HEAPU8.set(bytes, buffer);
    return bytes.length;
});
// 1 when zeros were written over this many bytes at the offset and the file closed (for a file
// in place, the browser's close is what stores them), 0 when not.
EM_ASYNC_JS(int, page_clear_and_close, (double offset, int length),
            { return await Module.page.clearAndClose(offset, length); });
EM_JS(void, page_print, (const char* text, int size), { Module.page.print(UTF8ToString(text, size)); });

// The page's file and the page's output, both the page script's.
class PageHost final : public quorvel::ImageFile, public quorvel::Console {
public:
    quorvel::OpenResult open() override {
        return page_open() == 1 ? quorvel::OpenResult::opened : quorvel::OpenResult::failed;
    }
    std::optional<quorvel::FileState> state() override {
        const double size = page_size();
        if (size < 0) {
            return std::nullopt;
        }
        return quorvel::FileState{static_cast<std::uint64_t>(size), 0};
    }
    std::ptrdiff_t read_at(std::span<unsigned char> into, std::uint64_t offset) override {
        return page_read_at(into.data(), static_cast<int>(into.size()), static_cast<double>(offset));
    }
    bool clear(std::uint64_t offset, std::size_t length) override {
        return page_clear_and_close(static_cast<double>(offset), static_cast<int>(length)) == 1;
    }
    void print(std::string_view text) override { page_print(text.data(), static_cast<int>(text.size())); }
};

}  // namespace

// Fixes the page's current file, shown by this name; returns the command line's exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int quorvel_fix(const char* shown_name) {
    PageHost host;
    return quorvel::fix_rom(host, host, shown_name);
}
