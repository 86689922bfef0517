// A short run of the parser's fuzz target inside the tests: its seed corpus,
// then pseudo-random inputs made of the bytes terminals send.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(InputFuzzTarget, SeedCorpus) {
    const std::filesystem::path corpus = ROSETTE_FUZZ_CORPUS;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no seed corpus at " << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(InputFuzzTarget, RandomTerminalishBytes) {
    // Mostly the bytes of sequences, so that deep states are reached often.
    const std::string alphabet = "\x1b\x1b\x1b[[O]_P\\;;:?0123456789~ABCDHFPQRSZcgtuq\x07\x18\x1a\xc3\xa9\xe2\x82\xac\x7f\r\n x";
    std::mt19937 rng(2024);
    for (int run = 0; run < 20000; ++run) {
        std::vector<std::uint8_t> bytes(1 + rng() % 64);
        for (auto& b : bytes) {
            b = rng() % 8 == 0 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
        }
        ASSERT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
