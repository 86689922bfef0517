// Sixel frames decoded back to pixels, by a plain decoder written here.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "host/terminal/sixel_encoder.h"
#include "tests/terminal/pictures.h"

namespace {

struct SixelImage {
    int width = 0, height = 0;
    std::map<int, std::uint32_t> registers;     // percent-valued colours as 0xRRGGBB of percents
    std::vector<int> pixels;                    // register, or -1 where nothing was drawn
    int get(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Decodes the first DCS q ... ST of the text. Fails the test on anything unexpected.
SixelImage decode_sixel(const std::string& text) {
    SixelImage img;
    std::size_t i = text.find("\x1bP");
    EXPECT_NE(i, std::string::npos);
    i = text.find('q', i);
    ++i;
    auto number = [&]() {
        int n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) n = n * 10 + (text[i++] - '0');
        return n;
    };
    int x = 0, y = 0, reg = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\x1b') break;
        if (c == '"') {
            ++i;
            (void)number();
            ++i;
            (void)number();
            ++i;
            img.width = number();
            ++i;
            img.height = number();
            img.pixels.assign(static_cast<std::size_t>(img.width * img.height), -1);
        } else if (c == '#') {
            ++i;
            reg = number();
            if (i < text.size() && text[i] == ';') {
                ++i;
                EXPECT_EQ(number(), 2);  // RGB
                ++i;
                const int r = number();
                ++i;
                const int g = number();
                ++i;
                const int b = number();
                img.registers[reg] = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
            }
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            y += 6;
            ++i;
        } else {
            int repeat = 1;
            if (c == '!') {
                ++i;
                repeat = number();
            }
            const int bits = text[i++] - '?';
            EXPECT_TRUE(bits >= 0 && bits < 64) << "at " << i;
            for (int k = 0; k < repeat; ++k, ++x) {
                for (int bit = 0; bit < 6; ++bit) {
                    if (!(bits & (1 << bit))) continue;
                    EXPECT_LT(x, img.width);
                    EXPECT_LT(y + bit, img.height);
                    if (x < img.width && y + bit < img.height) {
                        img.pixels[static_cast<std::size_t>((y + bit) * img.width + x)] = reg;
                    }
                }
            }
        }
    }
    EXPECT_EQ(text.substr(i, 2), "\x1b\\");
    return img;
}

std::uint32_t percent_rgb(std::uint32_t rgb) {
    auto p = [](std::uint32_t v) { return (v * 100 + 127) / 255; };
    return p(rgb >> 16) << 16 | p((rgb >> 8) & 0xFF) << 8 | p(rgb & 0xFF);
}

TEST(SixelEncoder, EveryPixelExactAtEveryScale) {
    Picture dense{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) set_pixel(dense, x, y, (x ^ y) & 1 ? 0xFFFFFF : 0x555555);
    }
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {{"sparse dots", sparse_dots()}, {"frame 300", demo_frame(300)}, {"black", Picture{}}, {"dense", dense}};
    for (const Case& c : cases) {
        for (int scale : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            SixelEncoder encoder;
            std::string out;
            const PixelArea area{scale, 2, 1, 320 * scale, 240 * scale};
            encoder.encode(c.picture, area, CellShape{10, 20}, out);
            const SixelImage img = decode_sixel(out);
            ASSERT_EQ(img.width, 320 * scale);
            ASSERT_EQ(img.height, 240 * scale);
            int wrong = 0;
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const std::uint32_t want = pixel_at(c.picture, x / scale, y * 200 / img.height);
                    const int reg = img.get(x, y);
                    const bool ok = want == 0 ? reg == -1 : reg >= 0 && img.registers.at(reg) == percent_rgb(want);
                    wrong += !ok;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(SixelEncoder, TheProgramsFramesStayWithinEightKilobytes) {
    SixelEncoder encoder;
    std::size_t largest = 0;
    for (int frames = 0; frames <= 700; frames += 50) {
        std::string out;
        encoder.encode(demo_frame(frames), PixelArea{1, 0, 0, 320, 240}, CellShape{10, 20}, out);
        largest = std::max(largest, out.size());
    }
    EXPECT_LE(largest, 8192u);
}

TEST(SixelEncoder, ErasesTheCellsUnderThePictureToBlackFirst) {
    SixelEncoder encoder;
    std::string out;
    encoder.encode(sparse_dots(), PixelArea{1, 5, 3, 320, 240}, CellShape{10, 20}, out);
    // 240 pixels in 20-pixel cells: twelve rows from row 4, 32 columns from column 6.
    for (int row = 4; row < 16; ++row) {
        EXPECT_NE(out.find("\x1b[" + std::to_string(row) + ";6H\x1b[32X"), std::string::npos) << row;
    }
    EXPECT_EQ(out.find("\x1b[16;6H"), std::string::npos);
    EXPECT_LT(out.find("\x1b[15;6H"), out.find("\x1bP"));
}

}  // namespace
