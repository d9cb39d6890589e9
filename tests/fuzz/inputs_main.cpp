// A fuzz target run over files, as libFuzzer runs it over its corpus: every file named, and every
// file in a folder named. In the builds without libFuzzer, this makes a target's seeds and the
// inputs kept from what it found ordinary tests.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    try {
        for (int index = 1; index < argc; ++index) {
            const std::filesystem::path given = argv[index];
            if (!std::filesystem::is_directory(given)) {
                run_file(given);
                ++count;
                continue;
            }
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) {
                    run_file(entry.path());
                    ++count;
                }
            }
        }
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // None at all is a mistake in what was named.
    std::printf("%zu inputs\n", count);
    return count > 0 ? 0 : 1;
}
