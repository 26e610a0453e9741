// Stand-alone driver for libFuzzer targets in ordinary builds: runs the target over every file of
// the corpus folder given on the command line, then over a fixed series of pseudo-random inputs.
// A crash or sanitizer report fails the test; the target itself decides nothing else.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    size_t files = 0;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++files;
        }
    }
    std::mt19937 random(20261216u);
    const size_t kRandomInputs = 2000;
    for (size_t i = 0; i < kRandomInputs; ++i) {
        std::vector<uint8_t> bytes(random() % 512);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu corpus files and %zu random inputs\n", files, kRandomInputs);
    return 0;
}
