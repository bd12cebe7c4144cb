// Runs a fuzz target without libFuzzer, so the unit tests exercise it on every build (and under the
// sanitizers of a sanitizer build): over every file of the folders given, over variants of each with a few
// bytes changed, and over inputs drawn from a fixed seed. A finding aborts, as under the fuzzer.
//   replay COUNT [FOLDER...]     COUNT: the number of drawn inputs
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::vector<std::uint8_t>& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [FOLDER...]\n", argv[0]);
        return 2;
    }
    std::mt19937 random(20260419);
    std::size_t runs = 0;
    for (int i = 2; i < argc; ++i) {
        for (const auto& file : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), {}};
            run(input);
            for (int variant = 0; variant < 100 && !input.empty(); ++variant) {
                auto changed = input;
                for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
                    changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
                }
                run(changed);
            }
            runs += 101;
        }
    }
    const long count = std::atol(argv[1]);
    for (long n = 0; n < count; ++n) {
        std::vector<std::uint8_t> input(random() % 600);
        for (auto& byte : input) {
            byte = static_cast<std::uint8_t>(random());
        }
        run(input);
    }
    std::printf("%zu inputs, no finding\n", runs + static_cast<std::size_t>(count));
    return 0;
}
