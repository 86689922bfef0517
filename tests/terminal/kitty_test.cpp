// The kitty picture's coder: its streams inflated back by zlib, its codes
// checked against the rules an inflater holds them to, and the program's
// frames as the terminal would decode them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include <zlib.h>

#include "driver/demo.h"
#include "host/terminal/deflate/huffman_code.h"
#include "host/terminal/deflate/sparse_deflate.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "machine/machine.h"
#include "tests/terminal/pictures.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

// uncompress takes the room in size and leaves the byte count there, and it checks the zlib header
// and checksum too. One byte too many comes back as a longer vector, which the caller's comparison
// rejects; more than that no longer fits and is not Z_OK. A failed expectation does not stop the
// helper, so the caller still gets a vector to compare.
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& stream, std::size_t expected_size) {
    std::vector<std::uint8_t> data(expected_size + 1);  // room for one byte too many, to see it
    uLongf size = static_cast<uLongf>(data.size());
    EXPECT_EQ(uncompress(data.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    data.resize(size);
    return data;
}

std::vector<std::uint8_t> repeated(std::uint8_t v, std::size_t n) { return std::vector<std::uint8_t>(n, v); }

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Frequencies that make a Huffman tree as deep as it can be, since each merge joins just one more
// symbol: 40 of them would go 39 bits deep without a bound. The 40th is 102334155, well within 32
// bits.
std::vector<std::uint32_t> fibonacci(std::size_t count) {
    std::vector<std::uint32_t> f{1, 1};
    while (f.size() < count) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    // Cuts the two starting values when fewer are asked for.
    f.resize(count);
    return f;
}

// Bytes 1..18 coming 1, 1, 2, 4, ... 2^16 times, each spread evenly so that
// none follows itself and all go as literals: a plain Huffman code for them
// would be 17 bits deep, over deflate's 15.
std::vector<std::uint8_t> doubling_bytes() {
    // Byte 1 has the extra count of 1, so the two rarest bytes merge to 2, then with the next 2 to
    // 4, and so on, one level for each byte. The total is 2^17 bytes.
    std::vector<std::uint32_t> count{1};
    for (unsigned k = 0; k <= 16; ++k) count.push_back(1u << k);
    std::vector<std::pair<double, std::uint8_t>> placed;
    for (std::size_t s = 0; s < count.size(); ++s) {
        // Byte 18 falls on the odd multiples of 1/2^17 and the others on the even ones between
        // them, so the two kinds alternate. Only bytes 1 and 2 share a place, 0.5, where the sort
        // puts the smaller first.
        for (std::uint32_t j = 0; j < count[s]; ++j) placed.push_back({(j + 0.5) / count[s], static_cast<std::uint8_t>(s + 1)});
    }
    std::sort(placed.begin(), placed.end());
    std::vector<std::uint8_t> bytes;
    for (const auto& [key, v] : placed) bytes.push_back(v);
    return bytes;
}

// A picture's bytes, whole pixels, as the writer takes them: its pixels in
// order, each `at` its place and `rgb` its three bytes; the black ones too if asked.
struct Lit {
    std::uint32_t at, rgb;
};
std::vector<Lit> pixels_of(const std::vector<std::uint8_t>& bytes, bool with_black = false) {
    std::vector<Lit> pixels;
    for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t rgb = std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
        if (rgb != 0 || with_black) pixels.push_back({static_cast<std::uint32_t>(at / 3), rgb});
    }
    return pixels;
}
std::vector<std::uint8_t> deflated(SparseDeflater& deflater, const std::vector<Lit>& pixels, std::size_t size) {
    std::vector<std::uint8_t> stream;
    deflater.deflate_rgb(pixels, size, stream);
    return stream;
}

TEST(SparseDeflate, EveryStreamInflatesBackExactly) {
    std::vector<std::uint8_t> noise(70000);
    std::uint32_t seed = 99;
    for (auto& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Case> cases{
        {"nothing", {}},
        {"one zero", {0}},
        {"one byte", {7}},
        {"a byte and its copies, 4 to 9", joined({repeated(9, 4), {0}, repeated(9, 5), {0}, repeated(9, 9)})},
        {"runs either side of a whole copy of 258", joined({repeated(0, 259), {1}, repeated(0, 260), {1}, repeated(0, 261), {1},
                                                            repeated(5, 517), {1}, repeated(0, 518), {1}, repeated(5, 519)})},
        {"bytes across the 64-byte blocks", joined({repeated(0, 63), repeated(3, 2), repeated(0, 62), repeated(4, 67), {0, 4}})},
        {"the check's long runs, over 2^20 bytes each", joined({{1}, repeated(0, (1u << 20) + 5), repeated(0xAB, (1u << 20) + 7)})},
        {"every byte value, no runs", noise},
        {"codes the length limit cuts to 15 bits", doubling_bytes()},
        {"a black picture", std::vector<std::uint8_t>(screen_rgb_bytes)},
    };
    SparseDeflater deflater;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data = c.data;
        data.resize((data.size() + 2) / 3 * 3);  // whole pixels, as a picture has
        EXPECT_EQ(inflate(deflated(deflater, pixels_of(data), data.size()), data.size()), data);
    }
}

// A picture's bytes from its lit pixels, and the pixels from the program's frames.
std::vector<std::uint8_t> rgb_bytes(const std::vector<Lit>& pixels, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (const Lit& p : pixels) {
        for (unsigned c = 0; c < 3; ++c) bytes[std::size_t{p.at} * 3 + c] = static_cast<std::uint8_t>(p.rgb >> (16 - 8 * c));
    }
    return bytes;
}
std::vector<Lit> grey_row(std::uint32_t from, std::uint32_t count, std::uint32_t rgb) {
    std::vector<Lit> row;
    for (std::uint32_t i = 0; i < count; ++i) row.push_back({from + i, rgb});
    return row;
}

// Each stream inflates back to the picture, and is the one its bytes make
// however their black is given: as nothing between the pixels, or as a black
// pixel for every place that is black. On the program's frames it is no
// larger than zlib's run-length strategy at its best level makes, but for a
// few bytes of its block's header.
TEST(SparseDeflate, FromTheLitPixelsTheStreamOfThePicture) {
    constexpr std::uint32_t last = screen_rgb_bytes / 3 - 1;
    struct Case {
        const char* name;
        std::vector<Lit> pixels;
        std::size_t size = screen_rgb_bytes;
        bool of_the_program = false;
    };
    std::vector<Case> cases{
        {"black", {}},
        {"the first pixel and the last", {{0, 0x102030}, {last, 0x405060}}},
        {"a channel of 0 joins the black around it", {{5, 0x00FF00}, {6, 0x0000FF}, {9, 0xFF0000}, {10, 0x010000}}},
        {"one grey, pixel to pixel, past a whole copy", grey_row(1000, 200, 0x808080)},
        {"a colour whose bytes differ, pixel to pixel", grey_row(last - 99, 100, 0x112233)},
        {"one pixel in over 2^20 bytes of black either side", {{(1u << 19) + 1, 0xABABAB}}, std::size_t{3} << 21},
        {"nothing at all", {}, 0},
    };
    for (const int frame : {20, 400, 640}) {
        LitPixels lit;
        lit.take(demo_frame(frame));
        Case c{"a frame of the program", {}, screen_rgb_bytes, true};
        for (const LitPixels::Pixel& p : lit.pixels()) c.pixels.push_back({p.at, p.rgb});
        cases.push_back(c);
    }
    SparseDeflater deflater;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = rgb_bytes(c.pixels, c.size);
        const std::vector<std::uint8_t> stream = deflated(deflater, c.pixels, c.size);
        EXPECT_EQ(deflated(deflater, pixels_of(bytes, true), c.size), stream);
        EXPECT_EQ(inflate(stream, bytes.size()), bytes);
        if (c.of_the_program) {
            z_stream z{};
            ASSERT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
            std::vector<std::uint8_t> rle(deflateBound(&z, bytes.size()));
            z.next_in = const_cast<Bytef*>(bytes.data());
            z.avail_in = static_cast<uInt>(bytes.size());
            z.next_out = rle.data();
            z.avail_out = static_cast<uInt>(rle.size());
            EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            EXPECT_LE(stream.size(), rle.size() - z.avail_out + 16);
            (void)deflateEnd(&z);
        }
    }
}

// The cost of the frequencies in a code of these lengths, and in a plain Huffman code.
std::uint64_t cost(const std::vector<std::uint32_t>& frequency, const std::vector<std::uint8_t>& lengths) {
    std::uint64_t sum = 0;
    for (std::size_t s = 0; s < frequency.size(); ++s) sum += std::uint64_t{frequency[s]} * lengths[s];
    return sum;
}
// The sum of all merged weights is the coded size in bits, as each merge puts one more bit on
// every symbol below it. For 1, 1, 2, 4 the merges are 2, 4 and 8, together 14, the same as 1*3 +
// 1*3 + 2*2 + 4*1. With no symbols the result is 0.
std::uint64_t huffman_cost(const std::vector<std::uint32_t>& frequency) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> q;
    for (const std::uint32_t f : frequency) {
        if (f > 0) q.push(f);
    }
    if (q.size() == 1) return q.top();  // one symbol still takes a bit
    std::uint64_t sum = 0;
    while (q.size() > 1) {
        const std::uint64_t a = q.top();
        q.pop();
        const std::uint64_t b = q.top();
        q.pop();
        sum += a + b;
        q.push(a + b);
    }
    return sum;
}

TEST(HuffmanLengths, AWholeCodeWithinItsBoundAndShortestWhereTheBoundAllows) {
    std::vector<std::uint32_t> equal(286, 10), skewed(19);
    for (std::size_t s = 0; s < skewed.size(); ++s) skewed[s] = 1u << s;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frequency;
        unsigned max_bits;
        std::vector<std::uint8_t> want;  // empty: any code as short as the bound allows
    };
    const std::vector<Case> cases{
        {"two symbols", {3, 9}, 15, {1, 1}},
        {"one symbol, and one added", {0, 5, 0}, 15, {1, 1, 0}},
        {"none, and two added", {0, 0, 0}, 7, {1, 1, 0}},
        {"doubling frequencies", {1, 1, 2, 4, 0}, 15, {3, 3, 2, 1, 0}},
        {"all alike", equal, 15, {}},
        {"powers of two, cut to 7 bits", skewed, 7, {}},
        {"Fibonacci, cut to 15 bits", fibonacci(40), 15, {}},
        {"Fibonacci, cut to 7 bits", fibonacci(19), 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is over every bound used here, so a length that huffman_lengths leaves unwritten
        // fails the check below.
        std::vector<std::uint8_t> lengths(c.frequency.size(), 99);
        huffman_lengths(c.frequency, c.max_bits, lengths);
        if (!c.want.empty()) {
            EXPECT_EQ(lengths, c.want);
        }
        // Every symbol that comes has a code, and the codes fill the tree exactly: an inflater refuses anything else.
        std::uint64_t filled = 0;
        int coded = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], c.max_bits) << "symbol " << s;
            if (c.frequency[s] > 0) {
                EXPECT_GT(lengths[s], 0) << "symbol " << s;
            }
            if (lengths[s] > 0) {
                // A code of n bits takes 2^(max_bits - n) of the 2^max_bits leaves. Lengths 3, 3,
                // 2, 1 within 15 bits take 4096 + 4096 + 8192 + 16384 = 32768, the whole tree.
                filled += std::uint64_t{1} << (c.max_bits - lengths[s]);
                ++coded;
            }
        }
        EXPECT_EQ(filled, std::uint64_t{1} << c.max_bits);
        EXPECT_GE(coded, 2);
        const unsigned deepest = *std::max_element(lengths.begin(), lengths.end());
        // Below the bound nothing was cut, so the code must cost no more than an unbounded one. At
        // the bound it may rightly cost more, and the costs are not compared.
        if (deepest < c.max_bits) {
            EXPECT_EQ(cost(c.frequency, lengths), huffman_cost(c.frequency));
        }
    }
}

TEST(HuffmanLengths, CanonicalCodesAreThoseOfTheDeflateFormat) {
    // RFC 1951 3.2.2's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H.
    const auto codes = canonical_codes<8>({3, 3, 3, 3, 3, 2, 4, 4});
    const std::array<std::uint32_t, 8> want{0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    for (std::size_t s = 0; s < want.size(); ++s) {
        std::uint32_t reversed = 0;
        // Deflate fills bytes from the lowest bit but sends a code's highest bit first, so the
        // codes are kept reversed: B's 011 becomes 110.
        for (unsigned i = 0; i < codes[s].length; ++i) reversed |= ((want[s] >> i) & 1u) << (codes[s].length - 1 - i);
        EXPECT_EQ(codes[s].bits, reversed) << "symbol " << s;
    }
}

// The kitty frame's payload: the chunks' base64 joined and decoded.
std::vector<std::uint8_t> kitty_stream(const std::string& out) {
    std::string b64;
    // Each chunk's payload lies between its first semicolon and the closing escape and backslash.
    // The chunks are joined before decoding, so a group of four characters may span two of them.
    for (std::size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1)) {
        const std::size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
        b64 += out.substr(semi + 1, end - semi - 1);
    }
    std::vector<std::uint8_t> bytes;
    std::uint32_t v = 0;
    int bits = 0;
    for (const char c : b64) {
        // Padding ends the data; the bits still waiting are filler and are dropped.
        if (c == '=') break;
        v = v << 6 | static_cast<std::uint32_t>(std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c));
        bits += 6;
        // After two characters 12 bits wait: the upper 8 go out and 4 stay for the next byte.
        // Older bits shift out at the top of v, and the cast removes those already used.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(v >> bits));
        }
    }
    return bytes;
}

TEST(KittyEncoder, TheProgramsFramesAreDecodedPixelForPixel) {
    MachineHost host;
    Machine machine(host);
    Demo demo(machine);
    demo.start_up();
    KittyEncoder encoder;
    RgbPicture picture{};
    LitPixels lit;
    for (int frame = 1; frame <= 700; ++frame) {
        demo.frame();
        if (frame % 7 != 0) continue;
        SCOPED_TRACE(frame);
        // The lit pixels from the planes, as the display reads them; the scan-out to check them against.
        lit.take(machine.screen());
        machine.vga().scan_out(picture);
        std::string out;
        encoder.encode(lit, CellArea{13, 0, 133, 50, false}, out);
        const std::vector<std::uint8_t> pixels = inflate(kitty_stream(out), picture.size());
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.begin(), picture.end()));
    }
}

// The frames' bytes as they are sent today, each inflating back to its
// picture: a change here changes what every kitty terminal is sent, and is
// made on purpose or not at all.
TEST(KittyEncoder, SendsTheProgramsFramesAsRecorded) {
    struct Case {
        int frame;
        std::size_t size;
        std::uint32_t crc;
    };
    KittyEncoder encoder;
    for (const Case c :
         std::to_array<Case>({{1, 352, 0xFFEEC320}, {20, 752, 0xF8A254F0}, {400, 6057, 0x46570DDE}, {641, 6057, 0x73EEF4FA}})) {
        SCOPED_TRACE(c.frame);
        const RgbPicture picture = demo_frame(c.frame);
        LitPixels lit;
        lit.take(picture);
        std::string out;
        encoder.encode(lit, CellArea{13, 0, 133, 50, false}, out);
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())), c.crc);
        EXPECT_EQ(inflate(kitty_stream(out), picture.size()), std::vector<std::uint8_t>(picture.begin(), picture.end()));
    }
}

TEST(KittyEncoder, SendsAPictureAgainOnlyWhenAskedToOrWhenItChanged) {
    const RgbPicture a = demo_frame(20), b = demo_frame(21);
    LitPixels lit_a, lit_b;
    lit_a.take(a);
    lit_b.take(b);
    struct Step {
        const RgbPicture* picture;
        KittyEncoder::Send send;
        bool sent;
    };
    using enum KittyEncoder::Send;
    KittyEncoder encoder;
    int step = 0;
    for (const Step s : std::to_array<Step>({{&a, if_changed, true},  // nothing sent yet
                                             {&a, if_changed, false},
                                             {&a, always, true},
                                             {&b, if_changed, true},
                                             {&b, if_changed, false},
                                             {&a, if_changed, true}})) {
        SCOPED_TRACE(step++);
        std::string out = "before";
        EXPECT_EQ(encoder.encode(s.picture == &a ? lit_a : lit_b, CellArea{0, 0, 64, 20, false}, out, s.send), s.sent);
        if (s.sent) {
            EXPECT_EQ(inflate(kitty_stream(out.substr(6)), s.picture->size()),
                      std::vector<std::uint8_t>(s.picture->begin(), s.picture->end()));
        } else {
            EXPECT_EQ(out, "before");
        }
    }
}

}  // namespace
