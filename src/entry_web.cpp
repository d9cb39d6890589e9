// The web page's side of a fix: the file a person picked or dropped, read and written by the
// page's own script (web/quorvel.html), and the page's output. Each step waits for the script,
// so the run keeps the command line's order of lines.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <span>
#include <string_view>

#include "rom_fix.hpp"

namespace {

// 1 when the file may be read and written, 0 when not.
EM_ASYNC_JS(int, page_open, (), { return await Module.page.open(); });
// The size read, -1 when reading failed, -2 when the file is larger than the buffer.
EM_ASYNC_JS(int, page_read, (unsigned char* buffer, int capacity),
            { return await Module.page.read(HEAPU8.subarray(buffer, buffer + capacity)); });
// 1 when the bytes were written at the offset and the file closed (for a file in place, the
// browser's close is what stores them), 0 when not.
EM_ASYNC_JS(int, page_write_and_close, (const unsigned char* bytes, int size, int offset),
            { return await Module.page.writeAndClose(HEAPU8.subarray(bytes, bytes + size), offset); });
EM_JS(void, page_print, (const char* text, int size), { Module.page.print(UTF8ToString(text, size)); });

// One buffer for every file of the page's life, taken when the first file comes.
std::span<unsigned char> shared_buffer() {
    static auto* const block = static_cast<unsigned char*>(std::malloc(quorvel::max_image_size));
    return block != nullptr ? std::span<unsigned char>{block, quorvel::max_image_size}
                            : std::span<unsigned char>{};
}

// The page's file and the page's output, both the page script's.
class PageHost final : public quorvel::ImageFile, public quorvel::RomHost {
public:
    quorvel::OpenResult open() override {
        return page_open() == 1 ? quorvel::OpenResult::opened : quorvel::OpenResult::failed;
    }
    std::span<unsigned char> image_buffer() override { return shared_buffer(); }
    quorvel::ReadResult read_image(std::span<unsigned char> buffer) override {
        const int got = page_read(buffer.data(), static_cast<int>(buffer.size()));
        if (got == -2) {
            return {quorvel::ReadResult::Kind::too_large, 0};
        }
        if (got < 0) {
            return {quorvel::ReadResult::Kind::failed, 0};
        }
        return {quorvel::ReadResult::Kind::image, static_cast<std::size_t>(got)};
    }
    bool write_back(std::span<const unsigned char> bytes, std::size_t offset) override {
        return page_write_and_close(bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(offset)) ==
               1;
    }
    void print(std::string_view text) override { page_print(text.data(), static_cast<int>(text.size())); }
};

}  // namespace

// Fixes the page's current file, shown by this name; returns the command line's exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int quorvel_fix(const char* shown_name) {
    PageHost host;
    return quorvel::fix_rom(host, host, shown_name);
}
